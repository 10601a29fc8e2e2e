"""The simulator's figures: its cycle rate with each output against the null
host's, its peak memory over ride length, and its heap calls per cycle."""

from __future__ import annotations

from pathlib import Path

NOT_BUILT = "not available (vq-sim is not built yet)"

FIGURES = [
    ("vq-sim demo ride, no output", "at least 60% of the null host"),
    ("vq-sim demo ride, --trace CSV", "at least 40% of the null host"),
    ("vq-sim demo ride, --trace JSONL", ""),
    ("vq-sim demo ride, --report HTML", ""),
    ("vq-sim one-hour ride, no output", "at least 60% of the null host"),
    ("vq-sim one-hour ride, --trace CSV", "at least 40% of the null host"),
    ("vq-sim one-hour ride, --trace JSONL", ""),
    ("vq-sim one-hour ride, --report HTML", ""),
    ("vq-sim peak resident memory, one-hour and ten-hour ride", "ten-hour within 10% of one-hour"),
    ("vq-sim heap allocations per cycle after start", "none"),
]


def measure(build: Path, source: Path, quick: bool, out, null_host_rate) -> None:
    simulator = build / "bin" / "vq-sim"
    if not simulator.exists():
        for name, goal in FIGURES:
            out.add(name, NOT_BUILT, goal, "not available" if goal else "")
        return
