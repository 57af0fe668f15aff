#!/usr/bin/env python3
"""lumenfleet's inputs at their largest: a plan of 16 MiB whose every line writes 255 one-letter
texts (write-lines), run against a closed loopback port, so that each line's frames are built and
its run fails at once; and 16 MiB of "[", which is refused as a usage error. Prints the peak
resident memory and the wall time of each, the medians of a few rounds; the goals are each at
most 64 MiB, and the "[" refused within a second. Ends with status 1 when a goal is missed.
Usage: fleet_inputs.py LUMENFLEET"""

import json
import sys
import tempfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import measure  # noqa: E402
from report import Goals, Table  # noqa: E402

INPUT_MIB = 16
ROUNDS = 3
MEMORY_GOAL_MIB = 64
REFUSAL_GOAL_SECONDS = 1.0
# A loopback port that nothing listens on: a connection to it is refused at once.
CLOSED = "127.0.0.1:1"

PLAN, BRACKETS = "a plan of write-lines with 255 texts a line", '"[" alone'
TABLE = Table((f"lumenfleet --plan, an input of {INPUT_MIB} MiB", "peak memory", "goal",
               "wall time", "goal"), (PLAN, BRACKETS))
TABLES = [TABLE]


def write_repeated(path: Path, unit: str):
    """Writes `unit` to `path` as many times as the input's size holds, a piece at a time: a
    program's peak memory counts what its process held before it started, this one's share."""
    count = INPUT_MIB * 1024 * 1024 // len(unit)
    piece = max(1, 65536 // len(unit))
    with path.open("w") as file:
        for written in range(0, count, piece):
            file.write(unit * min(piece, count - written))


def main():
    lumenfleet = sys.argv[1]
    line = json.dumps({"host": CLOSED, "command": ["write-lines", *["a"] * 255]}) + "\n"
    units = {PLAN: (line, 1), BRACKETS: ("[", 2)}
    with tempfile.TemporaryDirectory() as work:
        plans = {}
        for name, (unit, _) in units.items():
            plans[name] = Path(work) / f"{len(plans)}.jsonl"
            write_repeated(plans[name], unit)
        costs = measure.interleaved(
            {name: lambda name=name: measure.run([lumenfleet, "--plan", str(plans[name])],
                                                 status=units[name][1])
             for name in units}, ROUNDS)
    goals = Goals()
    figures = {}
    for name in units:
        median = measure.median(costs[name])
        peak_mib = max(cost.peak_kib for cost in costs[name]) / 1024
        goals.at_most(f"{name}, peak memory in MiB", peak_mib, MEMORY_GOAL_MIB)
        time_goal = ""
        if name == BRACKETS:
            goals.at_most(f"{name}, seconds to its refusal", median.wall, REFUSAL_GOAL_SECONDS)
            time_goal = f"at most {REFUSAL_GOAL_SECONDS:.0f} s"
        figures[name] = [f"{peak_mib:.1f} MiB", f"at most {MEMORY_GOAL_MIB} MiB",
                         f"{median.wall:.2f} s", time_goal]
    print(f"the plan against {CLOSED}, closed; medians of {ROUNDS} rounds, the highest peak")
    print()
    print(TABLE.render(figures))
    goals.end()


if __name__ == "__main__":
    main()
