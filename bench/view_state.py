#!/usr/bin/env python3
"""/state.json of a full fleet: 1000 simulated panels with every one of their 255 lines written
(about 11 MB of JSON), fetched from lumenpanel's view and, as the same bytes saved to a file,
from Python's own static HTTP server (http.server), by one client that reads each answer to its
end, in interleaved rounds. lumenpanel is fetched twice a round: with its panels unchanged since
its last answer, which it answers with the parts it kept, and right after a line of every panel
was written again (not timed), which has it make every part afresh. The servers run on the last
core this script may use and the client on the others (run it as `taskset -c 2,3 ...`). Prints
the median wall time of each and its spread (the middle half of the rounds), and holds
lumenpanel's median for unchanged panels to at most three times the static server's.
Usage: view_state.py LUMENPANEL MINIMAL_FLEET [ROUNDS]"""

import os
import socket
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "tests/shared"))
sys.path.insert(0, str(Path(__file__).resolve().parent))
import frames  # noqa: E402
import measure  # noqa: E402
from report import Goals, Table, middle_half, milliseconds, ratio  # noqa: E402
from simulator import Simulator  # noqa: E402

PANELS = 1000
LINES = 255
ROUNDS = 20
# Panels written at once by the minimal fleet writer.
WRITERS = 100
# The goal: lumenpanel's median against the static server's.
GOAL = 3.0

KEPT, AFRESH, STATIC = ("lumenpanel --web, its panels unchanged since its last answer",
                        "lumenpanel --web, a line of every panel written since",
                        "Python's http.server, the same bytes from a file")
TABLE = Table((f"/state.json of {PANELS} panels of {LINES} lines", "median",
               "middle half of the rounds", "ratio", "goal"), (KEPT, AFRESH, STATIC))
TABLES = [TABLE]


def text(line: int) -> str:
    """A departure as a panel shows it, 32 characters."""
    return f"Departures {line:3} Praha hl.n. 12:34"


def address(url: str) -> tuple[str, int]:
    host, port = url.removeprefix("http://").rstrip("/").rsplit(":", 1)
    return host, int(port)


def fetch(server: tuple[str, int], version: str = "1.1") -> tuple[float, bytes]:
    """The time from the request to the end of the answer, and the answer."""
    host, port = server
    with socket.create_connection(server) as connection:
        began = time.perf_counter()
        connection.sendall(f"GET /state.json HTTP/{version}\r\nHost: {host}:{port}\r\n"
                           f"Connection: close\r\n\r\n".encode())
        buffer, parts = bytearray(1 << 20), []
        while received := connection.recv_into(buffer):
            parts.append(bytes(buffer[:received]))
        return time.perf_counter() - began, b"".join(parts)


def body(answer: bytes) -> bytes:
    """An answer's body, its chunks joined when it has them."""
    head, _, rest = answer.partition(b"\r\n\r\n")
    if b"\r\ntransfer-encoding: chunked" not in head.lower():
        return rest
    data = bytearray()
    while size := int(rest[:rest.index(b"\r\n")], 16):
        start = rest.index(b"\r\n") + 2
        data += rest[start:start + size]
        rest = rest[start + size + 2:]
    return bytes(data)


def start_static(core: int, folder: Path) -> tuple[subprocess.Popen, tuple[str, int]]:
    """Python's static server on `core`, serving `folder` on a free loopback port."""
    server = subprocess.Popen(
        measure.pinned(core, [sys.executable, "-u", "-m", "http.server", "0", "--bind",
                              "127.0.0.1", "--directory", str(folder)]),
        stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    # "Serving HTTP on 127.0.0.1 port 40123 (http://127.0.0.1:40123/) ..."
    words = server.stdout.readline().split()
    if "port" not in words:
        measure.stop([server])
        raise SystemExit("http.server did not start")
    return server, ("127.0.0.1", int(words[words.index("port") + 1]))


def main():
    lumenpanel, minimal_fleet = sys.argv[1:3]
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else ROUNDS
    clients, server_core = measure.split_cores()
    with tempfile.TemporaryDirectory(prefix="lumenpanel-state-") as scratch, \
            Simulator(measure.pinned(server_core, [lumenpanel]), panels=PANELS,
                      web="127.0.0.1:0", check_exit=False) as simulator:
        work = Path(scratch)
        os.sched_setaffinity(0, clients)
        (work / "frames").write_bytes(b"".join(frames.write_variable(line, text(line))
                                               for line in range(1, LINES + 1)))
        (work / "panels").write_text("".join(host + "\n" for host in simulator.hosts))
        measure.run([minimal_fleet, str(WRITERS), str(work / "frames")], work / "panels")
        # The same text again: the texts stay as they were, and each panel counts a request.
        (work / "one line").write_bytes(frames.write_variable(1, text(1)))
        view = address(simulator.url)
        state = body(fetch(view, "1.0")[1])
        (work / "static").mkdir()
        (work / "static/state.json").write_bytes(state)
        static, static_address = start_static(server_core, work / "static")
        try:
            for name, server in {KEPT: view, STATIC: static_address}.items():
                if body(fetch(server)[1]) != state:
                    raise SystemExit(f"{name}: /state.json is not the bytes the view wrote")

            def afresh():
                measure.run([minimal_fleet, str(WRITERS), str(work / "one line")], work / "panels")
                return fetch(view)[0]
            times = measure.interleaved({KEPT: lambda: fetch(view)[0], AFRESH: afresh,
                                         STATIC: lambda: fetch(static_address)[0]}, rounds)
        finally:
            measure.stop([static])

    medians = {name: statistics.median(values) for name, values in times.items()}
    goals = Goals()
    goals.at_most(f"/state.json, {KEPT}, against {STATIC}", medians[KEPT] / medians[STATIC], GOAL)
    print(f"{len(state) / 1e6:.1f} MB of JSON; medians of {rounds} interleaved rounds, the client "
          f"on core {','.join(map(str, sorted(clients)))}, the servers on core {server_core}")
    print()
    print(TABLE.render({
        name: [milliseconds(medians[name]), middle_half(times[name], milliseconds),
               ratio(medians[name] / medians[STATIC]), goal]
        for name, goal in ((KEPT, f"at most {GOAL:.2f}"), (AFRESH, ""), (STATIC, ""))}))
    goals.end()


if __name__ == "__main__":
    main()
