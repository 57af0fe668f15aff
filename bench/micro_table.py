#!/usr/bin/env python3
"""Runs the micro-benchmarks of lumenctl's own work (bench/micro_bench.cpp) and prints their
times, the real time of one iteration, as the documents' table. A benchmark without a row here
is an error: each one has a row in the table and so in the documents.
Usage: micro_table.py MICRO_BENCH"""

import json
import subprocess
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from report import Table  # noqa: E402

# The row of each benchmark, by its name in micro_bench.cpp.
ROWS = {
    "BM_BuildPacketDisplayOn": "build_packet, display on",
    "BM_BuildPacketLongestText": "build_packet, 255 data bytes all escaped",
    "BM_DecodeFrameAck": "decode_frame, acknowledgement",
    "BM_EncodeCp1250Czech": "encode_cp1250, 38 Czech characters",
    "BM_EncodeCp1250Ascii": "encode_cp1250, 28 ASCII characters",
    "BM_DroppedDebugEvent": "a DEBUG event the filter drops",
}
TABLE = Table(("micro-benchmark", "time"), tuple(ROWS.values()))
TABLES = [TABLE]
SCALE = {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}


def nanoseconds(value: float) -> str:
    return f"{value:.1f} ns" if value < 10 else f"{value:.0f} ns"


def main():
    done = subprocess.run([sys.argv[1], "--benchmark_min_time=0.2", "--benchmark_format=json"],
                          capture_output=True, text=True, check=True)
    times = {}
    for benchmark in json.loads(done.stdout)["benchmarks"]:
        if benchmark["name"] not in ROWS:
            raise SystemExit(f"{benchmark['name']} has no row in {Path(__file__).name}")
        times[ROWS[benchmark["name"]]] = benchmark["real_time"] * SCALE[benchmark["time_unit"]]
    print(TABLE.render({row: [nanoseconds(times[row])] for row in TABLE.rows}))


if __name__ == "__main__":
    main()
