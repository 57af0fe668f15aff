#!/usr/bin/env python3
"""The simulator's memory under the loads that once made it grow without bound, as its peak
resident memory (VmHWM, Linux) beside the bounds the README states:

1. junk: bytes without an end delimiter sent at full speed to one panel for SECONDS (default
   60) from several connections, with a page reading the event stream;
2. stalled streams: 63 event-stream readers that never read (another taking the place of each
   that the view closes at its bound), while every variable of four panels is written over and
   over with the largest text JSON makes, for SECONDS / 2.

Each peak is held to the README's bound for the view: what it may hold for its streams and its
kept events, above what it held at the start; the script ends with status 1 when one is past it.

Usage: simulator_memory.py LUMENPANEL [SECONDS]"""

import socket
import sys
import threading
import time
from collections import deque
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "tests/shared"))
sys.path.insert(0, str(Path(__file__).resolve().parent))
from frames import write_variable  # noqa: E402
from report import Goals, Table  # noqa: E402
from simulator import Simulator  # noqa: E402

JUNK_CONNECTIONS = 4
STALLED_STREAMS = 63
WRITTEN_PANELS = 4
# JSON writes U+0001 as six bytes: the largest panel there is.
FULL_TEXT = "\x01" * 254
# The README's bounds, in MiB: what one stream may hold, the view with every stream full, its
# kept events, and the parts of /state.json it keeps.
STREAM_MIB = 2
VIEW_MIB = 64 * STREAM_MIB
KEPT_EVENTS_MIB = 3
KEPT_STATE_MIB = 16

JUNK, STALLED = "junk at full speed, a page reading", f"{STALLED_STREAMS} stalled streams"
TABLE = Table(("the simulator's peak memory", "load", "at the start", "peak", "goal"),
              (JUNK, STALLED))
TABLES = [TABLE]


def start(lumenpanel: str, panels: int) -> Simulator:
    """The simulator on free loopback ports with its view."""
    return Simulator([lumenpanel], panels=panels, web="127.0.0.1:0", check_exit=False)


def view_address(simulator: Simulator) -> str:
    return simulator.url.removeprefix("http://").rstrip("/")


def peak_kib(simulator: Simulator) -> int:
    for line in Path(f"/proc/{simulator.process.pid}/status").read_text().splitlines():
        if line.startswith("VmHWM:"):
            return int(line.split()[1])
    raise RuntimeError("no VmHWM")


def connect(address: str, receive_buffer: int | None = None) -> socket.socket:
    host, port = address.rsplit(":", 1)
    connection = socket.socket()
    if receive_buffer is not None:
        connection.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, receive_buffer)
    connection.connect((host, int(port)))
    return connection


def open_stream(view: str, receive_buffer: int | None = None) -> socket.socket:
    connection = connect(view, receive_buffer)
    connection.sendall(f"GET /events HTTP/1.1\r\nHost: {view}\r\n\r\n".encode())
    return connection


def drain(connection: socket.socket) -> None:
    """Reads and drops what arrives until the connection ends or is shut down."""
    try:
        while connection.recv(1 << 20):
            pass
    except OSError:
        pass


def flood(host: str, stop: threading.Event, sent: list[int]) -> None:
    """Junk as fast as the panel takes it; its refusals are read and dropped."""
    connection = connect(host)
    reader = threading.Thread(target=drain, args=(connection,))
    reader.start()
    junk = bytes(1 << 20)
    while not stop.is_set():
        connection.sendall(junk)
        sent[0] += len(junk)
    connection.shutdown(socket.SHUT_RDWR)
    reader.join()
    connection.close()


def junk_figure(lumenpanel: str, seconds: float) -> tuple[int, int, float]:
    with start(lumenpanel, 2) as simulator:
        started = peak_kib(simulator)
        stop = threading.Event()
        page = open_stream(view_address(simulator))
        reader = threading.Thread(target=drain, args=(page,))
        sent = [0]
        floods = [threading.Thread(target=flood, args=(simulator.host, stop, sent))
                  for _ in range(JUNK_CONNECTIONS)]
        for thread in [reader, *floods]:
            thread.start()
        time.sleep(seconds)
        stop.set()
        for thread in floods:
            thread.join()
        page.shutdown(socket.SHUT_RDWR)
        reader.join()
        page.close()
        return started, peak_kib(simulator), sent[0] / seconds


def write_full_panels(hosts: list[str], stop: threading.Event) -> None:
    frames = b"".join(write_variable(variable, FULL_TEXT) for variable in range(1, 256))
    while not stop.is_set():
        for host in hosts:
            with connect(host) as connection:
                connection.sendall(frames)
                replies = 0
                while replies < 255:
                    replies += connection.recv(65536).count(0xC1)


def open_connections(simulator: Simulator) -> int:
    return len(list(Path(f"/proc/{simulator.process.pid}/fd").iterdir()))


def stalled_figure(lumenpanel: str, seconds: float) -> tuple[int, int, int]:
    with start(lumenpanel, WRITTEN_PANELS) as simulator:
        view = view_address(simulator)
        started = peak_kib(simulator)
        before = open_connections(simulator)
        stop = threading.Event()
        writer = threading.Thread(target=write_full_panels, args=(simulator.hosts, stop))
        writer.start()
        streams, opened = deque(), 0
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            # The view closes a stream at its bound; another stalled reader takes its place,
            # and the oldest of ours, which the view has most likely closed, goes.
            for _ in range(STALLED_STREAMS - (open_connections(simulator) - before)):
                if len(streams) >= 2 * STALLED_STREAMS:
                    streams.popleft().close()
                streams.append(open_stream(view, 4096))
                opened += 1
            time.sleep(0.2)
        stop.set()
        writer.join()
        for stream in streams:
            stream.close()
        return started, peak_kib(simulator), opened


def main():
    lumenpanel = sys.argv[1]
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 60
    goals = Goals()
    rows = {}
    bound = f"at most {VIEW_MIB + KEPT_EVENTS_MIB + KEPT_STATE_MIB} MiB more"
    started, peak, rate = junk_figure(lumenpanel, seconds)
    goals.at_most(f"{JUNK}, MiB taken", (peak - started) / 1024, VIEW_MIB + KEPT_EVENTS_MIB + KEPT_STATE_MIB)
    rows[JUNK] = [f"{rate / 2**20:.0f} MiB/s for {seconds:.0f} s", f"{started / 1024:.1f} MiB",
                  f"{peak / 1024:.1f} MiB", bound]
    started, peak, opened = stalled_figure(lumenpanel, seconds / 2)
    goals.at_most(f"{STALLED}, MiB taken", (peak - started) / 1024, VIEW_MIB + KEPT_EVENTS_MIB + KEPT_STATE_MIB)
    rows[STALLED] = [f"{WRITTEN_PANELS} full panels written for {seconds / 2:.0f} s, {opened} "
                     f"streams opened as the view closed them", f"{started / 1024:.1f} MiB",
                     f"{peak / 1024:.1f} MiB", bound]
    print(f"the bounds: {STREAM_MIB} MiB a stream, {VIEW_MIB} MiB for the view's streams, about "
          f"{KEPT_EVENTS_MIB} MiB for its kept events, {KEPT_STATE_MIB} MiB for the parts of "
          f"/state.json it keeps")
    print()
    print(TABLE.render(rows))
    goals.end()


if __name__ == "__main__":
    main()
