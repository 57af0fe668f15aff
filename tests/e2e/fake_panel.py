"""A scripted panel on loopback: it records every request and answers as the test says."""

import socket
import struct
import threading
import time
from collections.abc import Callable, Iterator

from frames import ACK


class Ack:
    """Answer with the acknowledgement."""


class Send:
    """Answer with these bytes, in pieces with a pause between them (and before the first
    when `delay` is given); with `reset`, reset the connection after the last piece."""

    def __init__(self, *pieces: bytes, pause: float = 0.2, delay: float = 0,
                 reset: bool = False):
        self.pieces = pieces
        self.pause = pause
        self.delay = delay
        self.reset = reset


class Silent:
    """Never answer; keep the connection open until the client closes it."""


class Close(Send):
    """Close the connection, after these bytes when any are given (none: without answering)."""


class Reset(Send):
    """Reset the connection without answering."""

    def __init__(self):
        super().__init__(reset=True)


def requests_arriving(conn, arrived: Callable[[bytes], None]) -> Iterator[bytes]:
    """Each request that arrives on `conn`, up to and with its end delimiter, until the client
    closes the connection or it fails; `arrived` is given every piece of bytes as it comes."""
    pending = b""
    while True:
        try:
            data = conn.recv(4096)
        except OSError:
            return
        if not data:
            return
        arrived(data)
        pending += data
        while b"\xc1" in pending:
            end = pending.index(b"\xc1") + 1
            yield pending[:end]
            pending = pending[end:]


def answer(conn, step) -> bool:
    """Answers a request on `conn` as `step` says; False once the connection is closed."""
    if isinstance(step, Ack):
        conn.sendall(ACK)
    elif isinstance(step, Send):
        time.sleep(step.delay)
        for i, piece in enumerate(step.pieces):
            if i:
                time.sleep(step.pause)
            conn.sendall(piece)
        if step.reset:
            conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            return False
        return not isinstance(step, Close)
    return True


class FakePanel:
    """Listens on 127.0.0.1, serves one connection, answers each request with the next step
    of its script (then with acknowledgements), and records what it received."""

    def __init__(self, *script, close_on_accept: bool = False):
        self.script = list(script)
        self.close_on_accept = close_on_accept
        self.requests: list[bytes] = []
        # When each request was complete, by time.monotonic().
        self.request_times: list[float] = []
        # Every byte that arrived, also any after the last end delimiter.
        self.received = b""
        self.connections = 0
        self._listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self._listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self._listener.bind(("127.0.0.1", 0))
        self._listener.listen(4)
        self.port = self._listener.getsockname()[1]
        self.host = f"127.0.0.1:{self.port}"
        self._thread = threading.Thread(target=self._serve, daemon=True)
        self._thread.start()

    def _serve(self):
        try:
            conn, _ = self._listener.accept()
        except OSError:
            return
        self.connections += 1
        if self.close_on_accept:
            conn.close()
            return
        with conn:
            for request in requests_arriving(conn, self._arrived):
                self.requests.append(request)
                self.request_times.append(time.monotonic())
                step = self.script.pop(0) if self.script else Ack()
                try:
                    if not answer(conn, step):
                        return
                except OSError:  # the client has gone, as it may
                    return

    def _arrived(self, data: bytes):
        self.received += data

    def close(self):
        try:
            self._listener.shutdown(socket.SHUT_RDWR)  # wakes a pending accept
        except OSError:
            pass
        self._listener.close()
        self._thread.join(timeout=10)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def unused_port() -> int:
    """A loopback port with nothing listening on it."""
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Served:
    """What one connection to a ServingPanel brought: its requests and every byte it sent."""

    def __init__(self):
        self.requests: list[bytes] = []
        self.received = b""

    def arrived(self, data: bytes):
        self.received += data


class ServingPanel:
    """Listens on loopback (127.0.0.1, or ::1 with `ipv6`) and serves every connection, each on a
    thread of its own: each request is acknowledged `delay` seconds after it arrived, and with
    `hold` not before that event is set. Records
    each connection, in the order they were accepted, and the most requests that waited for
    their answer at once, over all connections: more than one shows that a client talked to it
    over two connections at the same time."""

    def __init__(self, delay: float = 0, ipv6: bool = False,
                 hold: threading.Event | None = None):
        self.delay = delay
        self.hold = hold
        self.connections: list[Served] = []
        self.most_waiting = 0
        self._waiting = 0
        self._lock = threading.Lock()
        self._threads: list[threading.Thread] = []
        family, address = (socket.AF_INET6, "::1") if ipv6 else (socket.AF_INET, "127.0.0.1")
        self._listener = socket.socket(family, socket.SOCK_STREAM)
        self._listener.bind((address, 0))
        self._listener.listen(64)
        self.port = self._listener.getsockname()[1]
        self.host = f"[::1]:{self.port}" if ipv6 else f"127.0.0.1:{self.port}"
        self._accepting = threading.Thread(target=self._accept, daemon=True)
        self._accepting.start()

    @property
    def requests(self) -> list[bytes]:
        """Every request, over all connections, in the order the connections were accepted."""
        return [request for served in self.connections for request in served.requests]

    def _accept(self):
        while True:
            try:
                conn, _ = self._listener.accept()
            except OSError:
                return
            served = Served()
            with self._lock:
                self.connections.append(served)
            thread = threading.Thread(target=self._serve, args=(conn, served), daemon=True)
            self._threads.append(thread)
            thread.start()

    def _serve(self, conn, served: Served):
        with conn:
            for request in requests_arriving(conn, served.arrived):
                served.requests.append(request)
                with self._lock:
                    self._waiting += 1
                    self.most_waiting = max(self.most_waiting, self._waiting)
                time.sleep(self.delay)
                if self.hold is not None:
                    self.hold.wait(timeout=60)
                with self._lock:
                    self._waiting -= 1
                try:
                    conn.sendall(ACK)
                except OSError:  # the client has gone, as it may
                    return

    def close(self):
        try:
            self._listener.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self._listener.close()
        self._accepting.join(timeout=10)
        for thread in self._threads:
            thread.join(timeout=10)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


class SuccessivePanel:
    """Listens on 127.0.0.1 and serves one connection after another: the first with the first
    script's steps, the next with the next script's, as FakePanel serves its one connection (and
    later ones with acknowledgements alone). Records each connection in turn."""

    def __init__(self, *scripts):
        self.scripts = [list(script) for script in scripts]
        self.connections: list[Served] = []
        self._listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self._listener.bind(("127.0.0.1", 0))
        self._listener.listen(4)
        self.port = self._listener.getsockname()[1]
        self.host = f"127.0.0.1:{self.port}"
        self._thread = threading.Thread(target=self._serve, daemon=True)
        self._thread.start()

    def _serve(self):
        while True:
            try:
                conn, _ = self._listener.accept()
            except OSError:
                return
            served = Served()
            self.connections.append(served)
            script = self.scripts.pop(0) if self.scripts else []
            with conn:
                for request in requests_arriving(conn, served.arrived):
                    served.requests.append(request)
                    try:
                        if not answer(conn, script.pop(0) if script else Ack()):
                            break
                    except OSError:  # the client has gone, as it may
                        break

    def close(self):
        try:
            self._listener.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self._listener.close()
        self._thread.join(timeout=10)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


class Unaccepting:
    """A listener on 127.0.0.1 whose accept queue is full, so that a further connection request
    is dropped and never established."""

    def __init__(self):
        self._listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self._listener.bind(("127.0.0.1", 0))
        self._listener.listen(0)
        self.port = self._listener.getsockname()[1]
        self.host = f"127.0.0.1:{self.port}"
        self._fillers = []
        for _ in range(4):
            filler = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            filler.setblocking(False)
            filler.connect_ex(("127.0.0.1", self.port))
            self._fillers.append(filler)
        time.sleep(0.2)

    def close(self):
        for filler in self._fillers:
            filler.close()
        self._listener.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
