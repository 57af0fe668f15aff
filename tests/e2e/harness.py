"""How the end-to-end suite starts lumenctl and reads what it printed.

LUMENCTL_COMMAND names the program, optionally behind a prefix such as an emulator; the panel
simulator and the panic probe are taken from beside it, started the same way, and
LUMENPANEL_COMMAND may name another simulator (tests/shared/programs.py finds them all).
"""

import contextlib
import fcntl
import os
import pty
import re
import signal
import struct
import subprocess
import termios
import threading
import time
from dataclasses import dataclass
from pathlib import Path

import programs

COMMAND = programs.lumenctl_command()
# The name usage lines show: the invoked file's name.
PROGRAM = Path(COMMAND[-1]).name
WINDOWS = programs.is_windows(COMMAND)
# A prefix before the program is an emulator: Wine, or qemu-user for another processor.
EMULATED = len(COMMAND) > 1
# A build under AddressSanitizer reserves more address space than any limit of memory leaves; the
# program calls its runtime's start.
SANITIZED = not WINDOWS and b"__asan_init" in Path(COMMAND[-1]).read_bytes()
# What a run may take on this machine beyond its own work, to start and to end: an emulator takes
# longer (Wine with its server already running, as scripts/test keeps it).
START_MARGIN = 2.0 if EMULATED else 1.0

ANSI = re.compile(rb"\x1b\[[0-9;]*m")


def log_line(target: str) -> re.Pattern:
    """A log line whose event names `target`."""
    return re.compile(
        r"^(?P<time>\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{6}) "
        rf"(?P<level>TRACE|DEBUG| INFO| WARN|ERROR) {re.escape(target)}: (?P<message>.*)$")


@dataclass
class Run:
    status: int
    stdout: bytes
    stderr: bytes
    # The target that the program's log events name: the program's own name.
    target: str = "lumenctl"

    @property
    def plain_stderr(self) -> str:
        """Standard error without its styling sequences."""
        return ANSI.sub(b"", self.stderr).decode("utf-8")

    @property
    def events(self) -> list[tuple[str, str]]:
        """(level, message) of each log line; continuation lines join their message."""
        return parse_events(self.plain_stderr, self.target)


def parse_events(text: str, target: str = "lumenctl") -> list[tuple[str, str]]:
    line_pattern = log_line(target)
    events = []
    for line in text.splitlines():
        match = line_pattern.match(line)
        if match:
            events.append((match["level"].strip(), match["message"]))
        elif events:
            level, message = events[-1]
            events[-1] = (level, message + "\n" + line)
    return events


def environment(log: str | None = None, extra: dict | None = None) -> dict:
    """The environment of a run: `log` sets the log filter variable, None leaves it unset."""
    variables = {k: v for k, v in os.environ.items() if k != "LUMENCTL_LOG"}
    if log is not None:
        variables["LUMENCTL_LOG"] = log
    variables.update(extra or {})
    return variables


def start(command: list[str], args, log: str | None, env: dict | None,
          prefix: list[str] | None, timeout: float) -> Run:
    """Runs `command` with `args`."""
    done = subprocess.run([*(prefix or []), *command, *args], capture_output=True,
                          env=environment(log, env), timeout=timeout)
    return Run(done.returncode, done.stdout, done.stderr)


def set_terminal_width(fd: int, columns: int):
    """Gives the terminal of `fd` 24 rows of `columns`."""
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", 24, columns, 0, 0))


@contextlib.contextmanager
def on_a_terminal(command: list[str], stream: str = "stdout", until: bytes | None = None,
                  env: dict | None = None, within: float = 60, columns: int | None = None,
                  resize: tuple[bytes, int] | None = None):
    """Runs `command` with its standard output or standard error (`stream`) on a terminal, the
    other discarded, and gives what the terminal showed with the process: up to the first line
    that starts with `until`, the program being stopped at the block's end, or all of it, once
    the program has ended, without `until`. The terminal is `columns` wide where given; with
    `resize` (TEXT, COLUMNS), it is resized to COLUMNS once it has shown TEXT, and the program is
    told as a terminal tells its foreground programs, by SIGWINCH."""
    main, side = pty.openpty()
    if columns is not None:
        set_terminal_width(side, columns)
    streams = {"stdout": subprocess.DEVNULL, "stderr": subprocess.DEVNULL, stream: side}
    process = subprocess.Popen(command, stdin=subprocess.DEVNULL, env=env, **streams)
    os.close(side)
    printed, deadline = b"", time.monotonic() + within
    try:
        while until is None or not any(line.startswith(until) for line in printed.splitlines()):
            assert time.monotonic() < deadline, printed
            try:
                chunk = os.read(main, 4096)
            except OSError:  # the terminal's other side is closed: the program has ended
                chunk = b""
            if not chunk and until is None:
                break
            printed += chunk
            if resize is not None and resize[0] in printed:
                set_terminal_width(main, resize[1])
                process.send_signal(signal.SIGWINCH)
                resize = None
        if until is None:
            process.wait(timeout=max(0, deadline - time.monotonic()))
        yield printed, process
    finally:
        if process.poll() is None:
            process.terminate()
            process.wait()
        os.close(main)


def run_measured(*args) -> tuple[Run, int]:
    """Runs lumenctl and gives its peak resident memory in KiB as well."""
    process = subprocess.Popen([*COMMAND, *args], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               env=environment())
    outputs = {}

    def drain(name, stream):
        outputs[name] = stream.read()

    readers = [threading.Thread(target=drain, args=(name, stream))
               for name, stream in (("out", process.stdout), ("err", process.stderr))]
    for reader in readers:
        reader.start()
    _, status, usage = os.wait4(process.pid, 0)
    process.returncode = os.waitstatus_to_exitcode(status)
    for reader in readers:
        reader.join()
    return Run(process.returncode, outputs["out"], outputs["err"]), usage.ru_maxrss


def run(*args, log: str | None = None, env: dict | None = None, timeout: float = 60,
        prefix: list[str] | None = None) -> Run:
    """Runs lumenctl."""
    return start(COMMAND, args, log, env, prefix, timeout)


def sibling_command(name: str) -> list[str]:
    """A program built beside lumenctl, started the same way."""
    return programs.sibling_command(COMMAND, name)


def simulator_command() -> list[str]:
    """The panel simulator."""
    return programs.simulator_command(COMMAND)


def run_probe(mode: str, log: str | None = None, prefix: list[str] | None = None) -> Run:
    """Runs the panic probe, which panics in the way `mode` names."""
    return start(sibling_command("panic_probe"), [mode], log, None, prefix, 60)


def os_error(posix_text: str) -> str:
    """A pattern for an operating system's error text: exactly `posix_text` on POSIX; on Windows
    the system's own message, which differs, with its code."""
    return r".+ \(os error \d+\)" if WINDOWS else re.escape(posix_text)
