#!/usr/bin/env python3
"""Runs lumenctl and the minimal client against the same ack server with hyperfine, in
alternating rounds so that both see the same machine, and prints the median times, their
ratio and the peak memory of each, each ratio held to its goal.
Usage: compare.py LUMENCTL MINIMAL PORT WORKDIR"""

import json
import statistics
import subprocess
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "tests/shared"))
sys.path.insert(0, str(Path(__file__).resolve().parent))
import frames  # noqa: E402
from report import Goals, Table, ratio  # noqa: E402

ROUNDS = 6
DISPLAY_ON, WRITE_LINES = "display-on", "write-lines, 255 texts"
RUNS = {DISPLAY_ON: 50, WRITE_LINES: 15}
# The goals: lumenctl's time and peak memory against the minimal client's.
GOALS = {DISPLAY_ON: 1.15, WRITE_LINES: 1.05}
MEMORY_GOAL = 1.5
TABLE = Table(("lumenctl against the minimal client", "lumenctl", "minimal client", "ratio",
               "goal", "peak memory", "minimal client's", "ratio", "goal"), tuple(GOALS))
TABLES = [TABLE]
# The texts of the write-lines case, one for each variable.
TEXTS = [f"t{i}" for i in range(1, 256)]


def peak_kib(command: list[str]) -> int:
    """The median of the peak resident memory of a few runs, from GNU time."""
    peaks = []
    for _ in range(5):
        done = subprocess.run(["/usr/bin/time", "-f", "%M", *command], capture_output=True,
                              text=True, check=True)
        peaks.append(int(done.stderr.strip().splitlines()[-1]))
    return int(statistics.median(peaks))


def main():
    lumenctl, minimal, port, work = sys.argv[1], sys.argv[2], sys.argv[3], Path(sys.argv[4])
    host = f"127.0.0.1:{port}"
    cases = {}
    (work / "display-on.bin").write_bytes(frames.request(0xA0, 0, bytes([0xFF, 0, 0xFE, 1])))
    cases[DISPLAY_ON] = ([lumenctl, "--host", host, "display-on"],
                         [minimal, "127.0.0.1", port, str(work / "display-on.bin")])
    (work / "write-lines.bin").write_bytes(b"".join(
        frames.write_variable(i, text) for i, text in enumerate(TEXTS, start=1)))
    cases[WRITE_LINES] = ([lumenctl, "--host", host, "write-lines", *TEXTS],
                          [minimal, "127.0.0.1", port, str(work / "write-lines.bin")])

    goals = Goals()
    rows = {}
    for name, (ours, floor) in cases.items():
        times = {"lumenctl": [], "minimal": []}
        for round_number in range(ROUNDS):
            export = work / f"{name.split(',')[0]}-{round_number}.json"
            order = [ours, floor] if round_number % 2 == 0 else [floor, ours]
            subprocess.run(["hyperfine", "-N", "--style", "none", "--warmup", "5",
                            "--runs", str(RUNS[name]), "--export-json", str(export),
                            *(subprocess.list2cmdline(c) for c in order)],
                           check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            for result in json.loads(export.read_text())["results"]:
                key = "lumenctl" if result["command"].startswith(lumenctl) else "minimal"
                times[key] += result["times"]
        ours_ms = statistics.median(times["lumenctl"]) * 1000
        floor_ms = statistics.median(times["minimal"]) * 1000
        time_ratio = ours_ms / floor_ms
        ours_kib, floor_kib = peak_kib(ours), peak_kib(floor)
        memory_ratio = ours_kib / floor_kib
        goals.at_most(f"lumenctl against the minimal client, {name}, time", time_ratio,
                      GOALS[name])
        goals.at_most(f"lumenctl against the minimal client, {name}, peak memory", memory_ratio,
                      MEMORY_GOAL)
        rows[name] = [f"{ours_ms:.3f} ms", f"{floor_ms:.3f} ms", ratio(time_ratio),
                      f"{GOALS[name]:.2f}", f"{ours_kib} KiB", f"{floor_kib} KiB",
                      ratio(memory_ratio), f"{MEMORY_GOAL:.2f}"]
    print(TABLE.render(rows))
    goals.end()


if __name__ == "__main__":
    main()
