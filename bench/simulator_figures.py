"""The simulator's figures: its own instructions per quiet cycle beyond the
bare table's, its speed with each output against the bare table's, its peak
resident memory over ride length, and its heap calls per cycle once the ride
has started.

The rides are the demo scenario and copies of it stretched to one and ten
hours by rewriting the scenario's end time. Every ride runs with its event log
off (--log quiet) and its standard output kept only for the summary line that
gives the ride's simulated length and cycle count.

Each ride alternates with a bare-table ride of as many cycles, so every time
ratio pairs two processes of one run; of three rounds (one in quick mode) the
best of each output and the best of the bare table are kept. Both are whole
processes (load, start-up and all) measured by the kernel (wait4): simulated
seconds per CPU second is the simulator's speed, the ratios use CPU time too,
since on a shared machine the wall time of a process carries the waits for a
free core."""

from __future__ import annotations

import os
import re
import shutil
import subprocess
import tempfile
from dataclasses import dataclass
from pathlib import Path

import callgrind_split

NOT_BUILT = "not available (vq-sim is not built yet)"

OWN_COST_GOAL = 1000  # vq-sim's own instructions per quiet cycle, beyond the bare table's
OUTPUTS = {  # output name -> vq-sim options, given the scratch directory
    "none": lambda d: [],
    "csv": lambda d: ["--trace", f"{d}/trace.csv"],
    "jsonl": lambda d: ["--trace", f"{d}/trace.jsonl"],
    "html": lambda d: ["--report", f"{d}/report.html"],
}
OUTPUT_LABELS = {"none": "no output", "csv": "--trace CSV", "jsonl": "--trace JSONL", "html": "--report HTML"}
MEMORY_GOAL = "ten-hour within 10% of one-hour"

# The scenario's top-level key that says when the ride ends, in seconds.
END_TIME_KEY = re.compile(r"^(\s*end\s*=\s*)([0-9_.]+)(.*)$", re.MULTILINE)
# The summary's first line: "demo: 180.0 s, 5898 cycles, ..."
SUMMARY_LINE = re.compile(r": ([0-9.]+) s, ([0-9]+) cycles")


@dataclass
class process_result:
    wall_s: float
    cpu_s: float
    peak_rss_kib: int
    stdout: str


METER: list[Path] = []  # build/bin/process_meter, set by measure()


def timed_process(command: list[str], env: dict | None = None, accept=(0,)) -> process_result:
    """Runs `command` under process_meter, so its peak memory is its own. An
    LD_PRELOAD in `env` is handed to the command alone, through env(1)."""
    preload = [] if env is None or "LD_PRELOAD" not in env else ["env", f"LD_PRELOAD={env['LD_PRELOAD']}"]
    meter_env = None if env is None else {k: v for k, v in env.items() if k != "LD_PRELOAD"}
    with tempfile.TemporaryFile("w+") as output, tempfile.TemporaryFile("w+") as errors, \
            tempfile.NamedTemporaryFile("r", suffix=".meter") as report:
        code = subprocess.run([str(METER[0]), report.name, *preload, *command], stdout=output, stderr=errors,
                              env=meter_env).returncode
        if code not in accept:
            errors.seek(0)
            raise RuntimeError(f"{Path(command[0]).name} exited {code}: {errors.read().strip()[:300]}")
        values = dict(line.split() for line in Path(report.name).read_text().splitlines())
        output.seek(0)
        return process_result(wall_s=float(values["wall_s"]), cpu_s=float(values["cpu_s"]),
                              peak_rss_kib=int(values["peak_rss_kib"]), stdout=output.read())


@dataclass
class simulator:
    binary: Path
    library: Path  # the same libvq.so the bare table loads

    def ride(self, scenario: Path, options: list[str], env: dict | None = None) -> process_result:
        # A failed expectation (exit 1) is still a whole ride.
        return timed_process([str(self.binary), "run", str(scenario), "--lib", str(self.library), "--log", "quiet",
                              "--no-progress", *options], env, accept=(0, 1))

    @staticmethod
    def length(result: process_result) -> tuple[float, int]:
        match = SUMMARY_LINE.search(result.stdout)
        if match is None:
            raise RuntimeError("vq-sim printed no summary line with the ride's length and cycles")
        return float(match.group(1)), int(match.group(2))


def placeholder(out, reason: str) -> None:
    for ride in ("demo ride", "one-hour ride"):
        for output, label in OUTPUT_LABELS.items():
            goal = ""
            out.add(f"vq-sim {ride}, {label}", reason, goal, "not available" if goal else "")
    out.add("vq-sim peak resident memory, one-hour / ten-hour ride", reason, MEMORY_GOAL, "not available")
    out.add("vq-sim heap allocations per cycle after start", reason, "none", "not available")


def demo_scenario(source: Path) -> Path | None:
    candidates = sorted((source / "scenarios").glob("*demo*.toml"))
    return candidates[0] if candidates else None


def end_time(scenario: Path) -> float:
    match = END_TIME_KEY.search(scenario.read_text())
    if match is None:
        raise RuntimeError(f"{scenario}: no 'end = SECONDS' line")
    return float(match.group(2).replace("_", ""))


def stretched(scenario: Path, seconds: float, directory: Path) -> Path:
    text = scenario.read_text()
    if not END_TIME_KEY.search(text):
        raise RuntimeError(f"{scenario}: no 'end = SECONDS' line to stretch the ride")
    copy = directory / f"{scenario.stem}-{int(seconds)}s.toml"
    copy.write_text(END_TIME_KEY.sub(lambda m: f"{m.group(1)}{seconds:g}{m.group(3)}", text, count=1))
    return copy


def measure(build: Path, source: Path, quick: bool, out) -> None:
    binary = build / "bin" / "vq-sim"
    if not binary.exists():
        placeholder(out, NOT_BUILT)
        return
    demo = demo_scenario(source)
    if demo is None:
        placeholder(out, "not available (no scenarios/*demo*.toml)")
        return
    METER[:] = [build / "bin" / "process_meter"]
    sim = simulator(binary, build / "lib" / "libvq.so")
    repeats = 1 if quick else 3
    bare_ride = build / "bin" / "bare_table_ride"
    with tempfile.TemporaryDirectory() as scratch_name:
        scratch = Path(scratch_name)
        hour = 300.0 if quick else 3600.0  # quick: five and fifty minutes
        hour_name = "one-hour ride" if not quick else f"{hour:g} s ride"
        ten_name = "ten-hour ride" if not quick else f"{10 * hour:g} s ride"
        rides = {"demo ride": demo, hour_name: stretched(demo, hour, scratch)}
        ten_hours = stretched(demo, 10 * hour, scratch)

        # What every ride pays up front: a ride just past the controller's
        # 3 s splash, with no devices, routes or expectations.
        brief = scratch / "splash.toml"
        brief.write_text("end = 4\n")
        start = min((sim.ride(brief, []) for _ in range(repeats)), key=lambda r: r.cpu_s)
        out.add("vq-sim start-up: a 4 s ride, the splash and a few cycles", f"{start.cpu_s * 1000:.0f} ms CPU, "
                f"{start.wall_s * 1000:.0f} ms wall, {sim.length(start)[1]} cycles",
                command="vq-sim run splash.toml (end = 4) --log quiet")

        for name, scenario in rides.items():
            shown = relative_to(scenario, source) if name == "demo ride" else f"<{scenario.name}>"
            # Every output's rides alternate with bare-table rides of as many
            # cycles; the best of each is kept, the bare table's over the whole
            # ride, since a busy machine only ever adds time.
            best: dict[str, process_result] = {}
            failed: dict[str, str] = {}
            bares: list[process_result] = []
            cycles = simulated_s = 0
            for _ in range(repeats):
                for output in OUTPUT_LABELS:
                    if output in failed:
                        continue
                    try:
                        result = sim.ride(scenario, OUTPUTS[output](scratch))
                    except RuntimeError as error:
                        failed[output] = str(error)
                        continue
                    simulated_s, cycles = sim.length(result)
                    if output not in best or result.cpu_s < best[output].cpu_s:
                        best[output] = result
                    bares.append(timed_process([str(bare_ride), str(cycles)]))
            bare = min(bares, key=lambda n: n.cpu_s) if bares else None
            for output, label in OUTPUT_LABELS.items():
                if output in failed or bare is None:
                    out.add(f"vq-sim {name}, {label}", f"not available ({failed.get(output, '')})")
                    continue
                result = best[output]
                ratio = bare.cpu_s / result.cpu_s
                out.add(f"vq-sim {name}, {label}",
                        f"{simulated_s / result.cpu_s:.0f} simulated s per CPU s ({cycles / result.cpu_s / 1000:.0f} k "
                        f"cycles/s); {100 * ratio:.0f}% of the bare table's speed by CPU time ({result.cpu_s:.3f} s "
                        f"against {bare.cpu_s:.3f} s for {cycles} cycles; by wall time "
                        f"{100 * bare.wall_s / result.wall_s:.0f}%)",
                        command=f"vq-sim run {shown} --lib LIB --log quiet {' '.join(OUTPUTS[output]('DIR'))}; "
                        f"bare_table_ride {cycles}")

        for output in ("none", "csv"):
            try:
                one = sim.ride(rides[hour_name], OUTPUTS[output](scratch))
                ten = sim.ride(ten_hours, OUTPUTS[output](scratch))
            except RuntimeError as error:
                out.add(f"vq-sim peak resident memory, {OUTPUT_LABELS[output]}", f"not available ({error})",
                        MEMORY_GOAL, "not available")
                continue
            growth = ten.peak_rss_kib / one.peak_rss_kib - 1
            out.add(f"vq-sim peak resident memory, {OUTPUT_LABELS[output]}, {hour_name} / {ten_name}",
                    f"{one.peak_rss_kib / 1024:.1f} / {ten.peak_rss_kib / 1024:.1f} MiB ({100 * growth:+.1f}%)",
                    MEMORY_GOAL, "met" if growth <= 0.10 else "MISSED",
                    "process_meter (wait4 ru_maxrss, as /usr/bin/time -v reports it) of vq-sim run")

        # Heap calls: the ten-times-longer ride less the shorter one, per extra cycle.
        allocator = build / "lib" / "libcounting_allocator.so"
        for output in ("none", "csv"):
            counts = []
            cycles = []
            failure = ""
            for scenario in (rides[hour_name], ten_hours):
                with tempfile.NamedTemporaryFile("r", suffix=".counts") as counts_file:
                    env = dict(os.environ, LD_PRELOAD=str(allocator), VQ_ALLOCATION_COUNTS=counts_file.name)
                    try:
                        result = sim.ride(scenario, OUTPUTS[output](scratch), env)
                    except RuntimeError as error:
                        failure = str(error)
                        break
                    cycles.append(sim.length(result)[1])
                    values = dict(line.split() for line in Path(counts_file.name).read_text().splitlines())
                    counts.append(int(values["allocations"]))
            if len(counts) < 2:
                out.add(f"vq-sim heap allocations per cycle after start, {OUTPUT_LABELS[output]}",
                        f"not available ({failure})", "none", "not available")
                continue
            extra = cycles[1] - cycles[0]
            per_cycle = (counts[1] - counts[0]) / extra
            out.add(f"vq-sim heap allocations per cycle after start, {OUTPUT_LABELS[output]}",
                    f"{per_cycle:.3g} ({counts[0]} and {counts[1]} calls, {extra} cycles apart)",
                    "none", "met" if per_cycle < 0.001 else "MISSED",
                    f"LD_PRELOAD={relative_to(allocator, source)} vq-sim run ... ({hour_name} and {ten_name})")


def relative_to(path: Path, base: Path) -> str:
    try:
        return str(path.relative_to(base))
    except ValueError:
        return str(path)


@dataclass
class steady_cycle:
    """Instructions of one simulated cycle, from callgrind: the demo ride and
    the demo stretched to three times its length, the difference per extra
    cycle (a shorter ride would cut off the demo's expectations)."""
    instructions: float
    inclusive: dict[str, float]  # by function name
    own: dict[str, float]
    cycles: int
    short_s: float


def steady_instructions(build: Path, demo: Path, output: str) -> steady_cycle:
    with tempfile.TemporaryDirectory() as scratch_name:
        scratch = Path(scratch_name)
        runs = []
        short_s = end_time(demo)
        for seconds in (short_s, 3 * short_s):
            scenario = stretched(demo, seconds, scratch)
            profile_path = scratch / f"callgrind.{int(seconds)}"
            command = ["valgrind", "--tool=callgrind", f"--callgrind-out-file={profile_path}",
                       str(build / "bin" / "vq-sim"), "run", str(scenario), "--lib", str(build / "lib" / "libvq.so"),
                       "--log", "quiet", "--no-progress", *OUTPUTS[output](scratch)]
            result = subprocess.run(command, capture_output=True, text=True)
            if result.returncode not in (0, 1):
                raise RuntimeError(f"vq-sim under callgrind exited {result.returncode}: {result.stderr[-300:]}")
            match = SUMMARY_LINE.search(result.stdout)
            if match is None:
                raise RuntimeError("vq-sim printed no summary line with the ride's length and cycles")
            runs.append((int(match.group(2)),
                         callgrind_split.inclusive_by_name(callgrind_split.read_profile(str(profile_path)))))
    (short_cycles, (short_inclusive, short_own)), (long_cycles, (long_inclusive, long_own)) = runs
    extra = long_cycles - short_cycles

    def step(a: dict, b: dict) -> dict[str, float]:
        return {name: (b.get(name, 0) - a.get(name, 0)) / extra for name in set(a) | set(b)}

    own = step(short_own, long_own)
    return steady_cycle(instructions=sum(own.values()), inclusive=step(short_inclusive, long_inclusive), own=own,
                        cycles=extra, short_s=short_s)


def instruction_ratios(build: Path, source: Path, bare_instructions: float, out) -> None:
    """A steady cycle of the demo ride, in instructions, against the bare
    table's quiet cycle."""
    demo = demo_scenario(source)
    if shutil.which("valgrind") is None or demo is None or not (build / "bin" / "vq-sim").exists():
        return
    for output in ("none", "csv"):
        try:
            cycle = steady_instructions(build, demo, output)
        except RuntimeError as error:
            out.add(f"vq-sim steady cycle of the demo ride, {OUTPUT_LABELS[output]}, instructions",
                    f"not available ({error})")
            continue
        out.add(f"vq-sim steady cycle of the demo ride, {OUTPUT_LABELS[output]}, instructions (callgrind)",
                f"{cycle.instructions:.0f} per cycle, {cycle.instructions - bare_instructions:.0f} beyond the bare "
                f"table's {bare_instructions:.0f}", command=f"bench/profile_ride --output {output}")


def quiet_ride_instructions(build: Path, seconds: float, scratch: Path) -> tuple[int, int]:
    """Instructions and cycles of a whole vq-sim run of a quiet ride: locked at
    rest outside every zone for `seconds`, nothing written."""
    scenario = scratch / f"quiet-{seconds:g}.toml"
    scenario.write_text(f"end = {seconds:g}\n")
    profile_path = scratch / f"callgrind.quiet.{seconds:g}"
    command = ["valgrind", "--tool=callgrind", f"--callgrind-out-file={profile_path}", str(build / "bin" / "vq-sim"),
               "run", str(scenario), "--lib", str(build / "lib" / "libvq.so"), "--log", "quiet", "--no-progress"]
    result = subprocess.run(command, capture_output=True, text=True)
    if result.returncode not in (0, 1):
        raise RuntimeError(f"vq-sim under callgrind exited {result.returncode}: {result.stderr[-300:]}")
    match = SUMMARY_LINE.search(result.stdout)
    if match is None:
        raise RuntimeError("vq-sim printed no summary line with the ride's length and cycles")
    return callgrind_split.read_profile(str(profile_path)).summary, int(match.group(2))


def own_cost(build: Path, bare_instructions: float, out) -> None:
    """vq-sim's own cost: the difference per cycle between a 60 s and a 120 s
    quiet ride, less the bare table's quiet cycle on the same library."""
    if shutil.which("valgrind") is None or not (build / "bin" / "vq-sim").exists():
        out.add("vq-sim's own instructions per quiet cycle", "not available (no valgrind or no vq-sim)",
                f"at most {OWN_COST_GOAL}", "not available")
        return
    with tempfile.TemporaryDirectory() as scratch_name:
        scratch = Path(scratch_name)
        (short_total, short_cycles), (long_total, long_cycles) = (
            quiet_ride_instructions(build, seconds, scratch) for seconds in (60, 120))
    per_cycle = (long_total - short_total) / (long_cycles - short_cycles)
    own = per_cycle - bare_instructions
    out.raw["vqsim_quiet_cycle_instructions"] = per_cycle
    out.add("vq-sim's own instructions per quiet cycle", f"{own:.0f} ({per_cycle:.0f} per cycle less the bare "
            f"table's {bare_instructions:.0f})", f"at most {OWN_COST_GOAL}", "met" if own <= OWN_COST_GOAL else "MISSED",
            "valgrind --tool=callgrind vq-sim run (end = 60, then 120) --log quiet; difference per cycle, "
            "less the bare table's")
