#!/usr/bin/env python3
"""The fleet figure: lumenpanel simulates 1000 panels, and each is written once, by xargs -P
running one lumenctl per panel and by one Python asyncio script, in alternating rounds against
the same simulator. Prints the median wall times and their ratio.
Usage: fleet.py LUMENPANEL LUMENCTL"""

import os
import statistics
import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "tests/shared"))
from simulator import Simulator  # noqa: E402

PANELS = 1000
ROUNDS = 6


def timed(command: list[str], hosts: str) -> float:
    began = time.perf_counter()
    subprocess.run(command, input=hosts, text=True, check=True, stdout=subprocess.DEVNULL)
    return time.perf_counter() - began


def main():
    lumenpanel, lumenctl = sys.argv[1], sys.argv[2]
    # What it explains goes to a file, not a terminal: the simulator is not what is measured.
    with Simulator([lumenpanel], panels=PANELS, start_within=10, check_exit=False) as fleet:
        listed = "\n".join(fleet.hosts) + "\n"
        parallel = str(os.cpu_count() or 2)
        xargs = ["xargs", "-P", parallel, "-I", "{}", lumenctl, "--host", "{}", "write-line", "1",
                 "Fleet"]
        writer = [sys.executable, str(Path(__file__).with_name("fleet_writer.py")), "Fleet"]
        times = {"xargs": [], "asyncio": []}
        for round_number in range(ROUNDS):
            order = ["xargs", "asyncio"] if round_number % 2 == 0 else ["asyncio", "xargs"]
            for name in order:
                times[name].append(timed(xargs if name == "xargs" else writer, listed))
    xargs_ms = statistics.median(times["xargs"]) * 1000
    asyncio_ms = statistics.median(times["asyncio"]) * 1000
    print(f"{'fleet of ' + str(PANELS) + ' panels':<24} {'xargs -P ' + parallel:>14} "
          f"{'asyncio':>10} {'ratio':>7}")
    print(f"{'write-line, once each':<24} {xargs_ms:>12.1f}ms {asyncio_ms:>8.1f}ms "
          f"{xargs_ms / asyncio_ms:>7.2f}")


if __name__ == "__main__":
    main()
