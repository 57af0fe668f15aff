#!/usr/bin/env python3
"""The fleet figure: 1000 simulated panels, served by four simulators of 250 panels each so that
no one simulator's single thread sets the figure, are each written once: by xargs -P running one
lumenctl per panel, by one Python asyncio script, and by lumenfleet, in alternating rounds
against the same panels. Prints the median wall times, lumenfleet's ratio to the asyncio script
(the goal is at most 0.5) and lumenfleet's peak memory (the goal is under 32 MiB), and ends with
status 1 when either misses its goal. Usage: fleet.py LUMENPANEL LUMENCTL LUMENFLEET"""

import os
import sys
import tempfile
from contextlib import ExitStack
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "tests/shared"))
sys.path.insert(0, str(Path(__file__).resolve().parent))
import measure  # noqa: E402
from report import Goals, Table, milliseconds, ratio  # noqa: E402
from simulator import Simulator  # noqa: E402

PANELS = 1000
SIMULATORS = 4
ROUNDS = 6
TEXT = "Fleet"
# The goals: lumenfleet's time against the asyncio script's, and its peak memory.
TIME_GOAL = 0.5
MEMORY_GOAL_MIB = 32

XARGS, ASYNCIO, LUMENFLEET = ("`xargs -P` running lumenctl, one per core", "one asyncio script",
                              "lumenfleet")
RATIO, MEMORY = "lumenfleet / asyncio", "lumenfleet's peak memory"
TABLE = Table((f"fleet of {PANELS} panels, write-line once each", "median", "goal"),
              (XARGS, ASYNCIO, LUMENFLEET, RATIO, MEMORY))
TABLES = [TABLE]


def main():
    lumenpanel, lumenctl, lumenfleet = sys.argv[1:4]
    with ExitStack() as stack, tempfile.TemporaryDirectory() as work:
        fleets = [stack.enter_context(Simulator([lumenpanel], panels=PANELS // SIMULATORS,
                                                start_within=10, check_exit=False))
                  for _ in range(SIMULATORS)]
        listed = Path(work) / "panels"
        listed.write_text("".join(host + "\n" for fleet in fleets for host in fleet.hosts))
        parallel = str(len(os.sched_getaffinity(0)))
        writers = {
            XARGS: ["xargs", "-P", parallel, "-I", "{}", lumenctl, "--host", "{}", "write-line",
                    "1", TEXT],
            ASYNCIO: [sys.executable, str(Path(__file__).with_name("fleet_writer.py")), TEXT],
            LUMENFLEET: [lumenfleet, "-", "write-line", "1", TEXT],
        }
        costs = measure.interleaved(
            {name: lambda command=command: measure.run(command, listed)
             for name, command in writers.items()}, ROUNDS)
    medians = {name: measure.median(values).wall for name, values in costs.items()}
    versus = medians[LUMENFLEET] / medians[ASYNCIO]
    peak_mib = max(cost.peak_kib for cost in costs[LUMENFLEET]) / 1024
    goals = Goals()
    goals.at_most(f"fleet of {PANELS} panels, {RATIO}", versus, TIME_GOAL)
    goals.at_most(f"fleet of {PANELS} panels, {MEMORY} in MiB", peak_mib, MEMORY_GOAL_MIB)
    print(f"{SIMULATORS} simulators of {PANELS // SIMULATORS} panels each, medians of {ROUNDS} "
          f"rounds; xargs -P {parallel}")
    print()
    print(TABLE.render({
        **{name: [milliseconds(medians[name]), ""] for name in writers},
        RATIO: [ratio(versus), f"at most {TIME_GOAL:.2f}"],
        MEMORY: [f"{peak_mib:.1f} MiB", f"at most {MEMORY_GOAL_MIB} MiB"]}))
    goals.end()


if __name__ == "__main__":
    main()
