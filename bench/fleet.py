#!/usr/bin/env python3
"""The fleet figure: lumenpanel simulates 1000 panels, and each is written once, by xargs -P
running one lumenctl per panel and by one Python asyncio script, in alternating rounds against
the same simulator. Prints the median wall times and their ratio.
Usage: fleet.py LUMENPANEL LUMENCTL WORKDIR"""

import os
import signal
import statistics
import subprocess
import sys
import time
from pathlib import Path

PANELS = 1000
ROUNDS = 6


def start_fleet(lumenpanel: str, work: Path) -> tuple[subprocess.Popen, list[str]]:
    output = work / "fleet.out"
    with open(output, "wb") as out:
        # Its explained lines go to a file, not a terminal: the simulator is not what is measured.
        process = subprocess.Popen([lumenpanel, "--listen", "127.0.0.1:0", "--panels",
                                    str(PANELS)], stdout=out)
    for _ in range(200):
        hosts = [line.split()[-1] for line in output.read_text().splitlines()
                 if line.startswith("listening on ")]
        if len(hosts) == PANELS:
            return process, hosts
        time.sleep(0.05)
    raise SystemExit("lumenpanel did not start its fleet")


def timed(command: list[str], hosts: str) -> float:
    began = time.perf_counter()
    subprocess.run(command, input=hosts, text=True, check=True, stdout=subprocess.DEVNULL)
    return time.perf_counter() - began


def main():
    lumenpanel, lumenctl, work = sys.argv[1], sys.argv[2], Path(sys.argv[3])
    process, hosts = start_fleet(lumenpanel, work)
    try:
        listed = "\n".join(hosts) + "\n"
        parallel = str(os.cpu_count() or 2)
        xargs = ["xargs", "-P", parallel, "-I", "{}", lumenctl, "--host", "{}", "write-line", "1",
                 "Fleet"]
        writer = [sys.executable, str(Path(__file__).with_name("fleet_writer.py")), "Fleet"]
        times = {"xargs": [], "asyncio": []}
        for round_number in range(ROUNDS):
            order = ["xargs", "asyncio"] if round_number % 2 == 0 else ["asyncio", "xargs"]
            for name in order:
                times[name].append(timed(xargs if name == "xargs" else writer, listed))
    finally:
        process.send_signal(signal.SIGTERM)
        process.wait()
    xargs_ms = statistics.median(times["xargs"]) * 1000
    asyncio_ms = statistics.median(times["asyncio"]) * 1000
    print(f"{'fleet of ' + str(PANELS) + ' panels':<24} {'xargs -P ' + parallel:>14} "
          f"{'asyncio':>10} {'ratio':>7}")
    print(f"{'write-line, once each':<24} {xargs_ms:>12.1f}ms {asyncio_ms:>8.1f}ms "
          f"{xargs_ms / asyncio_ms:>7.2f}")


if __name__ == "__main__":
    main()
