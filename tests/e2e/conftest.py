"""How the end-to-end suite starts lumenctl and reads what it printed.

LUMENCTL_COMMAND names the program, optionally behind a prefix such as an emulator:
"build/debug/lumenctl" or "/usr/lib/wine/wine64 build/windows/lumenctl.exe".
"""

import os
import re
import shlex
import subprocess
from dataclasses import dataclass
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]
COMMAND = shlex.split(os.environ.get("LUMENCTL_COMMAND", str(ROOT / "build/debug/lumenctl")))

ANSI = re.compile(rb"\x1b\[[0-9;]*m")
LINE = re.compile(
    r"^(?P<time>\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{6}) (?P<level>TRACE|DEBUG| INFO| WARN|ERROR) "
    r"lumenctl: (?P<message>.*)$"
)


@dataclass
class Run:
    status: int
    stdout: bytes
    stderr: bytes

    @property
    def plain_stderr(self) -> str:
        """Standard error without its styling sequences."""
        return ANSI.sub(b"", self.stderr).decode("utf-8")

    @property
    def events(self) -> list[tuple[str, str]]:
        """(level, message) of each log line; continuation lines join their message."""
        return parse_events(self.plain_stderr)


def parse_events(text: str) -> list[tuple[str, str]]:
    events = []
    for line in text.splitlines():
        match = LINE.match(line)
        if match:
            events.append((match["level"].strip(), match["message"]))
        elif events:
            level, message = events[-1]
            events[-1] = (level, message + "\n" + line)
    return events


def run(*args: str, log: str | None = None, env: dict | None = None, timeout: float = 60,
        prefix: list[str] | None = None) -> Run:
    """Runs lumenctl with `args`; `log` sets the log filter variable (None leaves it unset)."""
    environment = {k: v for k, v in os.environ.items() if k != "LUMENCTL_LOG"}
    if log is not None:
        environment["LUMENCTL_LOG"] = log
    environment.update(env or {})
    done = subprocess.run([*(prefix or []), *COMMAND, *args], capture_output=True,
                          env=environment, timeout=timeout)
    return Run(done.returncode, done.stdout, done.stderr)


@pytest.fixture
def lumenctl():
    return run
