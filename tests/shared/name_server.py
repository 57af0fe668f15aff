"""A name server of the suite's own, on the loopback of a private network namespace whose
/etc/resolv.conf, in a private mount namespace, names it and nothing else: so that a test can
look names up, and hold their answers back, without any other name server being asked.

Every name under .test stands for 127.0.0.1 (with no IPv6 address); any other name is unknown.
The server holds every answer until it is released, and reports each question it was asked.

Run as a program it is the server itself, on 127.0.0.1:53: it prints "ready" once it listens,
then "query NAME" for each question; a line "release" on its standard input answers what it
holds and everything after at once."""

import os
import shutil
import socket
import struct
import subprocess
import sys
import threading
from contextlib import contextmanager
from pathlib import Path

TYPE_A = 1
CLASS_IN = 1
# A held question waits this long before the resolver gives up on it, once.
RESOLV_CONF = "nameserver 127.0.0.1\noptions timeout:30 attempts:1\n"


def question(message: bytes) -> tuple[str, int, int]:
    """The name and type of the first question of a query, and where the question ends."""
    labels, at = [], 12
    while message[at]:
        length = message[at]
        labels.append(message[at + 1:at + 1 + length].decode("ascii", "replace"))
        at += 1 + length
    kind = struct.unpack("!H", message[at + 1:at + 3])[0]
    return ".".join(labels), kind, at + 5


def answer(message: bytes) -> bytes:
    """The answer to a query: 127.0.0.1 for an A question under .test, no address for its other
    questions, and an unknown name otherwise."""
    name, kind, end = question(message)
    (ident, flags) = struct.unpack("!HH", message[:4])
    known = name.lower().endswith(".test")
    records = []
    if known and kind == TYPE_A:
        records.append(struct.pack("!HHHIH", 0xC00C, TYPE_A, CLASS_IN, 0, 4)
                       + socket.inet_aton("127.0.0.1"))
    reply_flags = 0x8080 | (flags & 0x0100) | (0 if known else 3)  # QR, RA, RD copied; NXDOMAIN
    header = struct.pack("!HHHHHH", ident, reply_flags, 1, len(records), 0, 0)
    return header + message[12:end] + b"".join(records)


def serve():
    server = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    server.bind(("127.0.0.1", 53))
    held: list[tuple[bytes, tuple]] = []
    released = threading.Event()
    lock = threading.Lock()

    def release():
        for line in sys.stdin:
            if line.strip() == "release":
                with lock:
                    released.set()
                    for message, sender in held:
                        server.sendto(answer(message), sender)
                    held.clear()

    threading.Thread(target=release, daemon=True).start()
    print("ready", flush=True)
    while True:
        message, sender = server.recvfrom(4096)
        try:
            name, _, _ = question(message)
        except (IndexError, struct.error):
            continue
        print(f"query {name}", flush=True)
        with lock:
            if released.is_set():
                server.sendto(answer(message), sender)
            else:
                held.append((message, sender))


def can_run() -> bool:
    """Whether this machine lets a test make the namespaces: root, unshare and nsenter, and an
    /etc/resolv.conf to mount over."""
    return (hasattr(os, "geteuid") and os.geteuid() == 0 and shutil.which("unshare") is not None
            and shutil.which("nsenter") is not None and os.path.exists("/etc/resolv.conf"))


class NameServer:
    """The server, running in the namespaces: `prefix` runs a program in them, `queries` are the
    names asked so far, in order, and release() lets every answer go."""

    def __init__(self, prefix: list[str], process: subprocess.Popen):
        self.prefix = prefix
        self.queries: list[str] = []
        self._process = process
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()

    def _read(self):
        for line in self._process.stdout:
            if line.startswith("query "):
                self.queries.append(line.removeprefix("query ").strip())

    def release(self):
        self._process.stdin.write("release\n")
        self._process.stdin.flush()


@contextmanager
def private_name_server(folder: Path):
    """A network namespace with only loopback up, whose processes see an /etc/resolv.conf that
    names the suite's server alone; the server runs there, holding its answers."""
    resolv = folder / "resolv.conf"
    resolv.write_text(RESOLV_CONF)
    # The namespaces live as long as this process, which prints its id and sleeps.
    holder = subprocess.Popen(
        ["unshare", "--net", "--mount", "--propagation", "private", "sh", "-c",
         'ip link set lo up && mount --bind "$0" /etc/resolv.conf && echo $$ && exec sleep 3600',
         str(resolv)], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, text=True)
    server = None
    try:
        pid = holder.stdout.readline().strip()
        assert pid.isdigit(), f"the namespaces could not be made (status {holder.poll()})"
        prefix = ["nsenter", "-t", pid, "-n", "-m"]
        server = subprocess.Popen([*prefix, sys.executable, __file__], stdin=subprocess.PIPE,
                                  stdout=subprocess.PIPE, text=True)
        assert server.stdout.readline().strip() == "ready", "the name server did not start"
        yield NameServer(prefix, server)
    finally:
        for process in (server, holder):
            if process is not None and process.poll() is None:
                process.kill()
                process.wait()


if __name__ == "__main__":
    serve()
