#!/usr/bin/env python3
"""The simulator under a fleet's load: the processor time that lumenpanel takes for each request
it acknowledges, with and without its view (--web, no page reading it), against the one-thread
ack server's for the same requests. The minimal fleet writer writes 255 lines to each of PANELS
panels, each line a request that waits for its acknowledgement, all panels at once, from the
cores this script may use but the last; the servers run on the last (run it as
`taskset -c 2,3 ...`). Medians of ROUNDS interleaved rounds (default 20), each server's time
read from its threads' schedstat (Linux), the ratio the median of the rounds' own, shown with
their middle half. lumenpanel's output goes to a file, which must hold a
line for every request. Usage: simulator_load.py LUMENPANEL MINIMAL_FLEET ACK_SERVER [ROUNDS]"""

import os
import statistics
import sys
import tempfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "tests/shared"))
sys.path.insert(0, str(Path(__file__).resolve().parent))
import frames  # noqa: E402
import measure  # noqa: E402
from report import Goals, Table, microseconds, paired_ratios, ratio_with_spread  # noqa: E402
from simulator import Simulator  # noqa: E402

PANELS = 50
LINES = 255
ROUNDS = 20
# The goals: lumenpanel's time per request against the ack server's.
GOALS = {"lumenpanel": 2.0, "lumenpanel --web, no viewer": 3.0}
# Printed for every request lumenpanel answers.
REPLY_MARK = "; reply "

TABLE = Table(
    (f"{PANELS} panels written {LINES} lines each", "processor time per request",
     "ack server's", "ratio (middle half)", "goal", "requests a second"),
    tuple(GOALS))
TABLES = [TABLE]


def main():
    lumenpanel, minimal_fleet, ack_server = sys.argv[1:4]
    rounds = int(sys.argv[4]) if len(sys.argv) > 4 else ROUNDS
    clients, server_core = measure.split_cores()
    scratch = tempfile.TemporaryDirectory(prefix="lumenpanel-load-")
    work = Path(scratch.name)
    frames_file = work / "frames.bin"
    frames_file.write_bytes(b"".join(frames.write_variable(line, f"Line {line}")
                                     for line in range(1, LINES + 1)))
    servers, hosts = measure.start_ack_servers(ack_server, PANELS, server_core, reserve=PANELS)
    simulator = measure.pinned(server_core, [lumenpanel])
    try:
        with Simulator(simulator, panels=PANELS) as plain, \
                Simulator(simulator, panels=PANELS, web="127.0.0.1:0") as viewed:
            os.sched_setaffinity(0, clients)
            targets = {"ack server": (servers[0].pid, hosts),
                       TABLE.rows[0]: (plain.process.pid, plain.hosts),
                       TABLE.rows[1]: (viewed.process.pid, viewed.hosts)}
            per_request = {name: [] for name in targets}
            rate = {name: [] for name in targets}
            for name, (_, panels) in targets.items():
                (work / name).write_text("".join(host + "\n" for host in panels))

            def load(name):
                pid = targets[name][0]
                before = measure.processor_time(pid)
                cost = measure.run([minimal_fleet, str(PANELS), str(frames_file)], work / name)
                per_request[name].append((measure.processor_time(pid) - before) / (PANELS * LINES))
                rate[name].append(PANELS * LINES / cost.wall)
                return cost

            measure.interleaved({name: (lambda name=name: load(name)) for name in targets}, rounds)
        answered = {row: sum(REPLY_MARK in line for line in simulator.lines)
                    for row, simulator in zip(TABLE.rows, (plain, viewed))}
    finally:
        measure.stop(servers)
        scratch.cleanup()

    goals = Goals()
    reference = statistics.median(per_request["ack server"])
    rows = {}
    for row in TABLE.rows:
        ours = statistics.median(per_request[row])
        ratios = paired_ratios(per_request[row], per_request["ack server"])
        goals.at_most(f"{row}, processor time per request against the ack server's",
                      statistics.median(ratios), GOALS[row])
        if answered[row] != rounds * PANELS * LINES:
            goals.miss(f"{row}: {answered[row]} requests printed of {rounds * PANELS * LINES} "
                       f"answered")
        rows[row] = [microseconds(ours), microseconds(reference), ratio_with_spread(ratios),
                     f"{GOALS[row]:.2f}", f"{statistics.median(rate[row]):,.0f}"]
    print(f"medians of {rounds} interleaved rounds; the writer on core "
          f"{','.join(map(str, sorted(clients)))}, the servers on core {server_core}; the ack "
          f"server took {microseconds(reference)} a request, "
          f"{statistics.median(rate['ack server']):,.0f} requests a second")
    print()
    print(TABLE.render(rows))
    goals.end()


if __name__ == "__main__":
    main()
