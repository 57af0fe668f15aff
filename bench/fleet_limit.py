#!/usr/bin/env python3
"""lumenfleet at the limit of the machine: against the minimal fleet writer (bench/minimal_fleet.c,
one thread, the same frames and the same check of each acknowledgement) on the same one-thread ack
servers, at 1000 and at 10,000 panels; a list of one panel against a run of lumenctl; and
`--jobs 1000` against the default. The servers run on the last core this script may use and the
writers on the others (run it as `taskset -c 2,3 ...`); medians of ROUNDS interleaved rounds
(default 20), wall time and user+system time both, each ratio the median of the rounds' own,
shown with their middle half and held to its goal. Then the system calls
that one run of each writer makes per panel at 1000 panels (strace -f -c), and the median of
its context switches in the timed runs.
Usage: fleet_limit.py LUMENCTL LUMENFLEET MINIMAL_FLEET ACK_SERVER [ROUNDS]"""

import os
import re
import statistics
import subprocess
import sys
import tempfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "tests/shared"))
sys.path.insert(0, str(Path(__file__).resolve().parent))
import frames  # noqa: E402
import measure  # noqa: E402
from report import Goals, Table, milliseconds, paired_ratios, ratio_with_spread  # noqa: E402

TEXT = "Fleet"
SIZES = (1000, 10_000)
JOBS_AT_ONCE = 1000
# A list of one panel takes about a millisecond: each of its rounds is the mean of this many runs.
SHORT_RUNS = 10
ROUNDS = 20
# The goals: lumenfleet's time against the minimal writer's and against lumenctl's, wall and
# user+system alike; with --jobs 1000, its wall time against its own with the default.
FLEET_GOAL = 1.15
ONE_PANEL_GOAL = 1.10
JOBS_GOAL = 1.00

TIMES = Table(
    ("lumenfleet against", "lumenfleet", "reference", "ratio (middle half)",
     "lumenfleet user+system", "reference user+system", "ratio (middle half)", "goal"),
    ("the minimal fleet writer, 1000 panels", "the minimal fleet writer, 10,000 panels",
     "lumenctl, a list of one panel", "its default jobs, 1000 panels with --jobs 1000"))
CALLS = Table(
    ("per panel, 1000 panels", "lumenfleet", "minimal fleet writer"),
    ("system calls", "of them futex", "context switches"))
TABLES = [TIMES, CALLS]


def default_jobs(lumenfleet: str) -> int:
    """The panels lumenfleet has in progress at once unless told otherwise, from its help."""
    help_text = subprocess.run([lumenfleet, "--help"], capture_output=True, text=True,
                               check=True).stdout
    return int(re.search(r"--jobs\b.*?\[default: (\d+)\]", help_text, re.S)[1])


def system_calls(command: list[str], stdin: Path, work: Path) -> tuple[int, int]:
    """The system calls of one run of `command`, its threads' included, and the futex calls of
    them, from strace's count."""
    summary = work / "strace.txt"
    with open(stdin) as given:
        subprocess.run(["strace", "-f", "-c", "-o", str(summary), *command], stdin=given,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    text = summary.read_text()
    total = int(re.search(r"^-+.*\n100\.00\s+\S+\s+\S+\s+(\d+)", text, re.M)[1])
    futex = re.search(r"^\s*\S+\s+\S+\s+\S+\s+(\d+)\s+(?:\d+\s+)?futex$", text, re.M)
    return total, int(futex[1]) if futex else 0


def main():
    lumenctl, lumenfleet, minimal_fleet, ack_server = sys.argv[1:5]
    rounds = int(sys.argv[5]) if len(sys.argv) > 5 else ROUNDS
    clients, server_core = measure.split_cores()
    jobs = default_jobs(lumenfleet)
    scratch = tempfile.TemporaryDirectory(prefix="lumenfleet-limit-")
    servers, hosts = measure.start_ack_servers(ack_server, max(SIZES), server_core,
                                               reserve=max(jobs, JOBS_AT_ONCE))
    try:
        work = Path(scratch.name)
        os.sched_setaffinity(0, clients)
        frames_file = work / "frames.bin"
        frames_file.write_bytes(frames.write_variable(1, TEXT))
        lists = {}
        for size in (1, *SIZES):
            lists[size] = work / f"panels-{size}"
            lists[size].write_text("".join(host + "\n" for host in hosts[:size]))
        fleet = [lumenfleet, "-", "write-line", "1", TEXT]
        writer = [minimal_fleet, str(jobs), str(frames_file)]
        cases = {}
        for size in SIZES:
            cases[f"lumenfleet {size}"] = lambda size=size: measure.run(fleet, lists[size])
            cases[f"minimal {size}"] = lambda size=size: measure.run(writer, lists[size])
        cases["lumenfleet --jobs"] = lambda: measure.run(
            [lumenfleet, "--jobs", str(JOBS_AT_ONCE), *fleet[1:]], lists[1000])
        cases["lumenfleet 1"] = lambda: measure.batch(fleet, lists[1], SHORT_RUNS)
        cases["lumenctl"] = lambda: measure.batch(
            [lumenctl, "--host", hosts[0], "write-line", "1", TEXT], None, SHORT_RUNS)
        rounds_costs = measure.interleaved(cases, rounds)
        costs = {name: measure.median(values) for name, values in rounds_costs.items()}

        goals = Goals()
        rows = {}
        for row, ours, reference, goal, cpu_goal in [
                (TIMES.rows[0], "lumenfleet 1000", "minimal 1000", FLEET_GOAL, True),
                (TIMES.rows[1], "lumenfleet 10000", "minimal 10000", FLEET_GOAL, True),
                (TIMES.rows[2], "lumenfleet 1", "lumenctl", ONE_PANEL_GOAL, True),
                (TIMES.rows[3], "lumenfleet --jobs", "lumenfleet 1000", JOBS_GOAL, False)]:
            ratios = {part: paired_ratios([getattr(cost, part) for cost in rounds_costs[ours]],
                                          [getattr(cost, part) for cost in rounds_costs[reference]])
                      for part in ("wall", "cpu")}
            goals.at_most(f"lumenfleet against {row}, wall time",
                          statistics.median(ratios["wall"]), goal)
            if cpu_goal:
                goals.at_most(f"lumenfleet against {row}, user+system time",
                              statistics.median(ratios["cpu"]), goal)
            rows[row] = [milliseconds(costs[ours].wall), milliseconds(costs[reference].wall),
                         ratio_with_spread(ratios["wall"]), milliseconds(costs[ours].cpu),
                         milliseconds(costs[reference].cpu), ratio_with_spread(ratios["cpu"]),
                         f"{goal:.2f}" if cpu_goal else f"{goal:.2f} (wall)"]
        print(f"medians of {rounds} interleaved rounds, {jobs} panels at once; the writers on "
              f"core {','.join(map(str, sorted(clients)))}, the ack servers on core {server_core}")
        print()
        print(TIMES.render(rows))
        print()

        calls = {name: system_calls(command, lists[1000], work)
                 for name, command in (("lumenfleet", fleet), ("minimal", writer))}
        writers = ("lumenfleet", "minimal")
        print(CALLS.render({
            "system calls": [f"{calls[name][0] / 1000:.2f}" for name in writers],
            "of them futex": [f"{calls[name][1] / 1000:.2f}" for name in writers],
            "context switches": [f"{costs[f'{name} 1000'].switches / 1000:.2f}"
                                 for name in writers],
        }))
    finally:
        measure.stop(servers)
        scratch.cleanup()
    goals.end()


if __name__ == "__main__":
    main()
