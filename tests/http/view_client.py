"""How the HTTP suite talks to a simulator: plain requests, raw ones, the event stream read
message by message, and frames sent straight to its panels."""

import json
import socket
import time
import urllib.error
import urllib.request
from typing import NamedTuple

from programs import is_windows, simulator_command

# A Windows simulator, under Wine.
UNDER_EMULATOR = is_windows(simulator_command())


def get(url: str) -> tuple[int, str, bytes]:
    try:
        with urllib.request.urlopen(url, timeout=10) as response:
            return response.status, response.headers["Content-Type"], response.read()
    except urllib.error.HTTPError as error:
        return error.code, error.headers["Content-Type"], error.read()


def view_address(url: str) -> tuple[str, int]:
    """The host (without an IPv6 literal's brackets) and the port of a view's URL."""
    host, port = url.removeprefix("http://").rstrip("/").rsplit(":", 1)
    return host.strip("[]"), int(port)


def connect(url: str, receive_buffer: int | None = None) -> socket.socket:
    """A connection to the view at `url`; with `receive_buffer`, one whose buffer is that small,
    set before it connects."""
    host, port = view_address(url)
    family = socket.AF_INET6 if ":" in host else socket.AF_INET
    connection = socket.socket(family, socket.SOCK_STREAM)
    if receive_buffer is not None:
        connection.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, receive_buffer)
    connection.settimeout(30)
    connection.connect((host, port))
    return connection


class Response(NamedTuple):
    status: bytes
    headers: dict[str, str]


def read_head(reader) -> Response:
    """The status line and the headers of the next response on a connection's reader."""
    status = reader.readline().rstrip(b"\r\n")
    headers = {}
    for line in iter(reader.readline, b"\r\n"):
        if not line:
            break
        name, value = line.decode().split(":", 1)
        headers[name.strip().lower()] = value.strip()
    return Response(status, headers)


class Event(NamedTuple):
    name: str
    data: str

    @property
    def value(self):
        return json.loads(self.data)


def events_request(url: str) -> bytes:
    host = url.removeprefix("http://").rstrip("/")
    return f"GET /events HTTP/1.1\r\nHost: {host}\r\n\r\n".encode()


def read_events(reader, until: str | None = "live", within: float = 60) -> list[Event]:
    """The stream's messages in order, up to and including the first named `until` (or, with
    None, up to the end of the stream); a stream that goes on past `within` seconds without it
    fails the test, at the latest when its next keep-alive comment arrives."""
    deadline = time.monotonic() + within
    events, name, data = [], None, []
    for raw in reader:
        assert time.monotonic() < deadline, f"no {until} message within {within} s"
        line = raw.decode().rstrip("\n")
        if line == "":
            if data:
                events.append(Event(name or "message", "\n".join(data)))
                if events[-1].name == until:
                    return events
            name, data = None, []
        elif line.startswith("event: "):
            name = line.removeprefix("event: ")
        elif line.startswith("data: "):
            data.append(line.removeprefix("data: "))
    return events


def snapshot(url: str) -> list[Event]:
    """The messages of a new stream's snapshot: its opening, every panel, the kept events and
    the message that it is complete."""
    with connect(url) as connection:
        connection.sendall(events_request(url))
        reader = connection.makefile("rb")
        assert read_head(reader).status == b"HTTP/1.1 200 OK"
        return read_events(reader)


def send_frames(host: str, frames: list[bytes]) -> None:
    """Sends the frames to the panel at `host` at once and waits for all of their replies."""
    address, port = host.rsplit(":", 1)
    with socket.create_connection((address.strip("[]"), int(port)), timeout=30) as connection:
        connection.sendall(b"".join(frames))
        replies = 0
        while replies < len(frames):
            chunk = connection.recv(65536)
            assert chunk, f"{replies} of {len(frames)} replies"
            replies += chunk.count(0xC1)
