#!/usr/bin/env python3
"""The simulator's memory under the loads that once made it grow without bound, as its peak
resident memory (VmHWM, Linux) beside the bounds the README states:

1. junk: bytes without an end delimiter sent at full speed to one panel for SECONDS (default
   60) from several connections, with a page reading the event stream;
2. stalled streams: 63 event-stream readers that never read (another taking the place of each
   that the view closes at its bound), while every variable of four panels is written over and
   over with the largest text JSON makes, for SECONDS / 2.

Usage: simulator_memory.py LUMENPANEL [SECONDS]"""

import socket
import subprocess
import sys
import threading
import time
from collections import deque
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "tests/shared"))
from frames import write_variable  # noqa: E402

JUNK_CONNECTIONS = 4
STALLED_STREAMS = 63
WRITTEN_PANELS = 4
# JSON writes U+0001 as six bytes: the largest panel there is.
FULL_TEXT = "\x01" * 254
# The README's figures, in MiB: what one stream may hold, and the view with every stream full.
STREAM_MIB = 2
VIEW_MIB = 64 * STREAM_MIB


def start(lumenpanel: str, panels: int) -> tuple[subprocess.Popen, list[str], str]:
    """The simulator on free loopback ports with its view; its standard output, once the
    listening lines and the view's address are read, is read and dropped by a thread."""
    process = subprocess.Popen([lumenpanel, "--listen", "127.0.0.1:0", "--panels", str(panels),
                                "--web", "127.0.0.1:0"], stdin=subprocess.DEVNULL,
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    hosts = [process.stdout.readline().decode().split()[-1] for _ in range(panels)]
    view = process.stdout.readline().decode().split()[-1].removeprefix("http://").rstrip("/")
    threading.Thread(target=lambda: all(iter(lambda: process.stdout.read(1 << 20), b"")),
                     daemon=True).start()
    return process, hosts, view


def peak_kib(process: subprocess.Popen) -> int:
    for line in Path(f"/proc/{process.pid}/status").read_text().splitlines():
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
    process, hosts, view = start(lumenpanel, 2)
    try:
        started = peak_kib(process)
        stop = threading.Event()
        page = open_stream(view)
        reader = threading.Thread(target=drain, args=(page,))
        sent = [0]
        floods = [threading.Thread(target=flood, args=(hosts[0], stop, sent))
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
        return started, peak_kib(process), sent[0] / seconds
    finally:
        process.kill()
        process.wait()


def write_full_panels(hosts: list[str], stop: threading.Event) -> None:
    frames = b"".join(write_variable(variable, FULL_TEXT) for variable in range(1, 256))
    while not stop.is_set():
        for host in hosts:
            with connect(host) as connection:
                connection.sendall(frames)
                replies = 0
                while replies < 255:
                    replies += connection.recv(65536).count(0xC1)


def open_connections(process: subprocess.Popen) -> int:
    return len(list(Path(f"/proc/{process.pid}/fd").iterdir()))


def stalled_figure(lumenpanel: str, seconds: float) -> tuple[int, int, int]:
    process, hosts, view = start(lumenpanel, WRITTEN_PANELS)
    try:
        started = peak_kib(process)
        before = open_connections(process)
        stop = threading.Event()
        writer = threading.Thread(target=write_full_panels, args=(hosts, stop))
        writer.start()
        streams, opened = deque(), 0
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            # The view closes a stream at its bound; another stalled reader takes its place,
            # and the oldest of ours, which the view has most likely closed, goes.
            for _ in range(STALLED_STREAMS - (open_connections(process) - before)):
                if len(streams) >= 2 * STALLED_STREAMS:
                    streams.popleft().close()
                streams.append(open_stream(view, 4096))
                opened += 1
            time.sleep(0.2)
        stop.set()
        writer.join()
        for stream in streams:
            stream.close()
        return started, peak_kib(process), opened
    finally:
        process.kill()
        process.wait()


def main():
    lumenpanel = sys.argv[1]
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 60
    started, peak, rate = junk_figure(lumenpanel, seconds)
    print(f"junk at {rate / 2**20:.0f} MiB/s for {seconds:.0f} s: peak {peak / 1024:.1f} MiB "
          f"(at the start {started / 1024:.1f} MiB)")
    started, peak, opened = stalled_figure(lumenpanel, seconds / 2)
    print(f"{STALLED_STREAMS} stalled streams for {seconds / 2:.0f} s, {opened} opened in all as the "
          f"view closed them at their bound: peak {peak / 1024:.1f} MiB (at the start {started / 1024:.1f} "
          f"MiB; the README's bound: {STREAM_MIB} MiB a stream, {VIEW_MIB} MiB for the view)")


if __name__ == "__main__":
    main()
