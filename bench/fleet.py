#!/usr/bin/env python3
"""The fleet figure: 1000 simulated panels, served by four simulators of 250 panels each so that
no one simulator's single thread sets the figure, are each written once: by xargs -P running one
lumenctl per panel, by one Python asyncio script, and by lumenfleet, in alternating rounds
against the same panels. Prints the median wall times, lumenfleet's ratio to the asyncio script
(the goal is at most 0.5) and lumenfleet's peak memory (the goal is under 32 MiB).
Usage: fleet.py LUMENPANEL LUMENCTL LUMENFLEET"""

import os
import statistics
import subprocess
import sys
import time
from contextlib import ExitStack
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "tests/shared"))
from simulator import Simulator  # noqa: E402

PANELS = 1000
SIMULATORS = 4
ROUNDS = 6
TEXT = "Fleet"
# The goals: lumenfleet's time against the asyncio script's, and its peak memory.
TIME_GOAL = 0.5
MEMORY_GOAL_MIB = 32


def run_measured(command: list[str], hosts: str) -> tuple[float, int]:
    """The wall time of a run of `command` with `hosts` on its standard input, and its peak
    resident memory in KiB."""
    began = time.perf_counter()
    process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                               stderr=subprocess.PIPE)
    process.stdin.write(hosts.encode())
    process.stdin.close()
    errors = process.stderr.read()
    _, status, usage = os.wait4(process.pid, 0)
    elapsed = time.perf_counter() - began
    process.returncode = os.waitstatus_to_exitcode(status)
    if process.returncode != 0:
        raise SystemExit(f"{command[0]} failed ({process.returncode}): {errors.decode()}")
    return elapsed, usage.ru_maxrss


def main():
    lumenpanel, lumenctl, lumenfleet = sys.argv[1:4]
    with ExitStack() as stack:
        fleets = [stack.enter_context(Simulator([lumenpanel], panels=PANELS // SIMULATORS,
                                                start_within=10, check_exit=False))
                  for _ in range(SIMULATORS)]
        listed = "".join(host + "\n" for fleet in fleets for host in fleet.hosts)
        parallel = str(os.cpu_count() or 2)
        writers = {
            f"xargs -P {parallel}": ["xargs", "-P", parallel, "-I", "{}", lumenctl, "--host",
                                     "{}", "write-line", "1", TEXT],
            "asyncio": [sys.executable, str(Path(__file__).with_name("fleet_writer.py")), TEXT],
            "lumenfleet": [lumenfleet, "-", "write-line", "1", TEXT],
        }
        names = list(writers)
        times = {name: [] for name in names}
        memory = []
        for round_number in range(ROUNDS):
            # Each writer goes first, second and last in turn.
            shift = round_number % len(names)
            for name in names[shift:] + names[:shift]:
                elapsed, peak = run_measured(writers[name], listed)
                times[name].append(elapsed)
                if name == "lumenfleet":
                    memory.append(peak)
    medians = {name: statistics.median(values) * 1000 for name, values in times.items()}
    ratio = medians["lumenfleet"] / medians["asyncio"]
    peak_mib = max(memory) / 1024
    print(f"fleet of {PANELS} panels ({SIMULATORS} simulators), write-line once each, "
          f"medians of {ROUNDS} rounds")
    for name in names:
        print(f"  {name:<16} {medians[name]:>9.1f} ms")
    print(f"  lumenfleet / asyncio {ratio:>5.2f}   (goal: at most {TIME_GOAL})")
    print(f"  lumenfleet peak memory {peak_mib:.1f} MiB   (goal: under {MEMORY_GOAL_MIB} MiB)")
    missed = ratio > TIME_GOAL or peak_mib >= MEMORY_GOAL_MIB
    print("  goals met" if not missed else "  goals missed")


if __name__ == "__main__":
    main()
