"""The simulator's figures: its cycle rate with each output against the null
host's (measured in the same run, before and after), its peak resident memory
over ride length, and its heap calls per cycle once the ride has started.

The rides are the demo scenario and copies of it stretched to one and ten
hours by rewriting the scenario's end time. A ride's cycle count comes from
its CSV trace (one row per cycle), its simulated length from that trace's
last time stamp."""

from __future__ import annotations

import csv
import os
import re
import subprocess
import tempfile
import time
from dataclasses import dataclass
from pathlib import Path

NOT_BUILT = "not available (vq-sim is not built yet)"

RATE_GOALS = {"none": (0.60, "at least 60% of the null host"), "csv": (0.40, "at least 40% of the null host")}
OUTPUTS = {  # output name -> vq-sim options, given the scratch directory
    "none": lambda d: [],
    "csv": lambda d: ["--trace", f"{d}/trace.csv"],
    "jsonl": lambda d: ["--trace", f"{d}/trace.jsonl"],
    "html": lambda d: ["--report", f"{d}/report.html"],
}
OUTPUT_LABELS = {"none": "no output", "csv": "--trace CSV", "jsonl": "--trace JSONL", "html": "--report HTML"}

# The scenario key that says when a ride ends, in seconds.
END_TIME_KEY = re.compile(r"^(\s*(?:end|end_time|end_s|duration|duration_s|length_s)\s*=\s*)([0-9_.]+)(.*)$",
                          re.MULTILINE)


@dataclass
class ride_result:
    wall_s: float
    peak_rss_kib: int


def placeholder(out, reason: str) -> None:
    for ride in ("demo ride", "one-hour ride"):
        for output, label in OUTPUT_LABELS.items():
            goal = RATE_GOALS.get(output, (0, ""))[1]
            out.add(f"vq-sim {ride}, {label}", reason, goal, "not available" if goal else "")
    out.add("vq-sim peak resident memory, one-hour / ten-hour ride", reason, "ten-hour within 10% of one-hour",
            "not available")
    out.add("vq-sim heap allocations per cycle after start", reason, "none", "not available")


def demo_scenario(source: Path) -> Path | None:
    candidates = sorted((source / "scenarios").glob("*demo*.toml"))
    return candidates[0] if candidates else None


def stretched(scenario: Path, seconds: float, directory: Path) -> Path:
    text = scenario.read_text()
    if not END_TIME_KEY.search(text):
        raise RuntimeError(f"{scenario}: no end-time key found to stretch the ride")
    copy = directory / f"{scenario.stem}-{int(seconds)}s.toml"
    copy.write_text(END_TIME_KEY.sub(lambda m: f"{m.group(1)}{seconds:g}{m.group(3)}", text, count=1))
    return copy


RUN_COMMAND: list[str] = ["run"]  # the subcommand that rides a scenario, as vq-sim --help lists it


def find_run_command(simulator: Path) -> list[str]:
    listing = subprocess.run([str(simulator), "--help"], capture_output=True, text=True).stdout
    return ["run"] if re.search(r"^\s+run\b", listing, re.MULTILINE) else []


def end_time(scenario: Path) -> float:
    match = END_TIME_KEY.search(scenario.read_text())
    return float(match.group(2).replace("_", "")) if match else 0.0


def ride(simulator: Path, scenario: Path, options: list[str], env: dict | None = None) -> ride_result:
    """Runs one ride with its log discarded; wall time and peak resident memory from the kernel."""
    started = time.monotonic()
    process = subprocess.Popen([str(simulator), *RUN_COMMAND, str(scenario), *options], stdout=subprocess.DEVNULL,
                               stderr=subprocess.PIPE, env=env)
    _, status, usage = os.wait4(process.pid, 0)
    wall = time.monotonic() - started
    process.returncode = os.waitstatus_to_exitcode(status)
    errors = process.stderr.read().decode(errors="replace") if process.stderr else ""
    # A failed expectation exits 1 and is still a ride; anything else is not.
    if process.returncode not in (0, 1):
        raise RuntimeError(f"vq-sim {' '.join(RUN_COMMAND)} {scenario.name} {' '.join(options)} exited {process.returncode}: "
                           f"{errors.strip()[:300]}")
    return ride_result(wall_s=wall, peak_rss_kib=usage.ru_maxrss)


def trace_length(trace: Path, planned_s: float) -> tuple[int, float]:
    """Cycles and simulated seconds of a ride, from its CSV trace (the planned
    length when the trace has no time column)."""
    with trace.open(newline="") as source:
        rows = csv.reader(source)
        header = next(rows)
        time_column = next((i for i, name in enumerate(header) if name.strip().startswith("time")), None)
        count = 0
        last = None
        for row in rows:
            count += 1
            last = row
    seconds = float(last[time_column]) if last is not None and time_column is not None else planned_s
    return count, seconds


def measure(build: Path, source: Path, quick: bool, out, null_host_rate) -> None:
    simulator = build / "bin" / "vq-sim"
    if not simulator.exists():
        placeholder(out, NOT_BUILT)
        return
    RUN_COMMAND[:] = find_run_command(simulator)
    demo = demo_scenario(source)
    if demo is None:
        placeholder(out, "not available (no scenarios/*demo*.toml)")
        return
    with tempfile.TemporaryDirectory() as scratch_name:
        scratch = Path(scratch_name)
        hour = 300.0 if quick else 3600.0  # quick: five and fifty minutes
        hour_name = "one-hour ride" if hour == 3600.0 else f"{hour:g} s ride"
        ten_name = "ten-hour ride" if hour == 3600.0 else f"{10 * hour:g} s ride"
        rides = {"demo ride": demo, hour_name: stretched(demo, hour, scratch)}
        long_ride = stretched(demo, hour * 10, scratch)
        length = {}
        for name, scenario in list(rides.items()) + [(ten_name, long_ride)]:
            ride(simulator, scenario, OUTPUTS["csv"](scratch))
            length[name] = trace_length(scratch / "trace.csv", end_time(scenario))

        # Each ride is paired with a null-host ride of as many cycles, run just
        # before it, so a busy machine slows both alike.
        for name, scenario in rides.items():
            cycles, simulated = length[name]
            for output, label in OUTPUT_LABELS.items():
                null_rate = null_host_rate(build, max(cycles, 1000))
                wall = ride(simulator, scenario, OUTPUTS[output](scratch)).wall_s
                rate = cycles / wall
                ratio = rate / null_rate
                floor, goal = RATE_GOALS.get(output, (None, ""))
                out.add(f"vq-sim {name}, {label}",
                        f"{rate / 1000:.0f} k cycles/s, {simulated / wall:.0f} simulated s per s, "
                        f"{100 * ratio:.0f}% of the null host's {null_rate / 1000:.0f} k "
                        f"({cycles} cycles in {wall:.2f} s)",
                        goal, (("met" if ratio >= floor else "MISSED") if floor is not None else ""),
                        f"vq-sim {' '.join(RUN_COMMAND)} {scenario.name if name == 'demo ride' else '<demo stretched>'} "
                        + " ".join(OUTPUTS[output]("DIR")) + f"; null_host_ride {cycles}")

        for output in ("none", "csv"):
            one = ride(simulator, rides[hour_name], OUTPUTS[output](scratch)).peak_rss_kib
            ten = ride(simulator, long_ride, OUTPUTS[output](scratch)).peak_rss_kib
            growth = ten / one - 1
            out.add(f"vq-sim peak resident memory, {OUTPUT_LABELS[output]}, {hour_name} / {ten_name}",
                    f"{one / 1024:.1f} / {ten / 1024:.1f} MiB ({100 * growth:+.1f}%)",
                    "ten-hour within 10% of one-hour", "met" if growth <= 0.10 else "MISSED",
                    "bench/run (getrusage ru_maxrss of vq-sim run)")

        # Heap calls: the ten-times-longer ride less the shorter one, per extra cycle.
        allocator = build / "lib" / "libcounting_allocator.so"
        for output in ("none", "csv"):
            counts = []
            for scenario in (rides[hour_name], long_ride):
                with tempfile.NamedTemporaryFile("r", suffix=".counts") as counts_file:
                    env = dict(os.environ, LD_PRELOAD=str(allocator), VQ_ALLOCATION_COUNTS=counts_file.name)
                    ride(simulator, scenario, OUTPUTS[output](scratch), env)
                    values = dict(line.split() for line in Path(counts_file.name).read_text().splitlines())
                    counts.append(int(values["allocations"]))
            extra_cycles = length[ten_name][0] - length[hour_name][0]
            name = f"vq-sim heap allocations per cycle after start, {OUTPUT_LABELS[output]}"
            command = (f"LD_PRELOAD={build.name}/lib/libcounting_allocator.so vq-sim run ... "
                       f"({hour_name} and {ten_name})")
            if extra_cycles <= 0:
                out.add(name, "not available (the longer ride has no more cycles)", "none", "not available",
                        command)
                continue
            per_cycle = (counts[1] - counts[0]) / extra_cycles
            out.add(name, f"{per_cycle:.3g} ({counts[0]} and {counts[1]} calls, {extra_cycles} cycles apart)",
                    "none", "met" if per_cycle < 0.001 else "MISSED", command)
