"""Hostile surroundings: standard streams that are broken pipes or closed, and outputs at the
file-size limit (a log file that would block on open is with the other log-file tests). Whatever
becomes of an output, the run ends with its own status, never by a signal, and the panel receives
its frames and not one byte more."""

import os
import resource
import subprocess

import pytest

from harness import COMMAND, WINDOWS, environment
from fake_panel import FakePanel, Send
from frames import reply

DISPLAY_ON = bytes.fromhex("C0 01 80 A0 00 00 04 FF 00 FE 01 03 22 C1")
# write-line 1 "à": the letter is not in code page 1250 and goes as "?", with a warning.
QUESTION_MARK_IN_1 = bytes.fromhex("C0 01 80 68 01 01 02 3F 00 01 2B C1")

# What becomes of an output: a pipe read to its end, a pipe whose reader has gone, closed, or a
# file that has reached the file-size limit of the run; the log file is absent (no log directory)
# or at the limit.
OPEN, BROKEN, CLOSED, FULL = "open", "broken pipe", "closed", "at the file-size limit"
ABSENT = "absent"
# The file-size limit of a run with an output at the limit, and the size of that output.
SIZE_LIMIT = 4096

# An output at the file-size limit: POSIX ends a writer that passes it with SIGXFSZ.
AT_SIZE_LIMIT = pytest.mark.skipif(WINDOWS, reason="Windows has no file-size limit")
# The log file lives under /velkor, which the log-file tests share.
LOG_FILE = [pytest.mark.xdist_group("velkor"), pytest.mark.velkor]


def full_file(path) -> int:
    """A file of SIZE_LIMIT bytes, open for writing at its end."""
    path.write_bytes(b"x" * SIZE_LIMIT)
    return os.open(path, os.O_WRONLY | os.O_APPEND)


def start_with_streams(args, stdout: str, stderr: str, log: str | None, scratch,
                       prefix: list[str]) -> int:
    """Runs lumenctl with each output as `stdout` and `stderr` say; gives the exit status as
    subprocess reports it (negative for a signal)."""
    broken_read, broken_write = os.pipe()
    os.close(broken_read)
    closed = [fd for fd, how in ((1, stdout), (2, stderr)) if how == CLOSED]
    opened = [broken_write]

    def target(how, name):
        if how == FULL:
            opened.append(full_file(scratch / name))
            return opened[-1]
        return broken_write if how == BROKEN else subprocess.DEVNULL

    def set_up():
        for fd in closed:
            os.close(fd)
        resource.setrlimit(resource.RLIMIT_FSIZE, (SIZE_LIMIT, SIZE_LIMIT))

    try:
        done = subprocess.run([*prefix, *COMMAND, *args], stdin=subprocess.DEVNULL,
                              stdout=target(stdout, "stdout"), stderr=target(stderr, "stderr"),
                              env=environment(log), timeout=30, preexec_fn=set_up)
    finally:
        for fd in opened:
            os.close(fd)
    return done.returncode


@pytest.mark.parametrize(
    "stdout, stderr, log_file, log, args, script, status, frames",
    [
        (OPEN, BROKEN, ABSENT, None, ["write-line", "1", "\u00e0"], [], 0, [QUESTION_MARK_IN_1]),
        (OPEN, BROKEN, ABSENT, "lumenctl=debug", ["display-on"], [], 0, [DISPLAY_ON]),
        (OPEN, BROKEN, ABSENT, None, ["display-on"], [Send(reply(0x15))], 1, [DISPLAY_ON]),
        (OPEN, BROKEN, ABSENT, None, ["display-on", "extra"], None, 2, []),
        (BROKEN, OPEN, ABSENT, None, ["display-on"], [], 0, [DISPLAY_ON]),
        (BROKEN, BROKEN, ABSENT, None, ["--help"], None, 0, []),
        (BROKEN, BROKEN, ABSENT, None, ["-V"], None, 0, []),
        (CLOSED, OPEN, ABSENT, None, ["display-on"], [], 0, [DISPLAY_ON]),
        (OPEN, CLOSED, ABSENT, "lumenctl=debug", ["display-on"], [], 0, [DISPLAY_ON]),
        pytest.param(FULL, OPEN, ABSENT, None, ["display-on"], [], 0, [DISPLAY_ON],
                     marks=AT_SIZE_LIMIT),
        pytest.param(OPEN, FULL, ABSENT, "lumenctl=debug", ["display-on"], [], 0, [DISPLAY_ON],
                     marks=AT_SIZE_LIMIT),
        pytest.param(OPEN, FULL, ABSENT, None, ["display-on"], [Send(reply(0x15))], 1,
                     [DISPLAY_ON], marks=AT_SIZE_LIMIT),
        pytest.param(OPEN, OPEN, FULL, "lumenctl=debug", ["display-on"], [], 0, [DISPLAY_ON],
                     marks=[AT_SIZE_LIMIT, *LOG_FILE]),
    ],
    ids=["stderr-broken-warn", "stderr-broken-debug", "stderr-broken-refused",
         "stderr-broken-usage", "stdout-broken", "both-broken-help", "both-broken-version",
         "stdout-closed", "stderr-closed-debug", "stdout-full", "stderr-full-debug",
         "stderr-full-refused", "log-file-full-debug"],
)
def test_lost_outputs_change_neither_status_nor_wire(stdout, stderr, log_file, log, args, script,
                                                     status, frames, request, tmp_path):
    prefix = []
    if log_file == FULL:
        root, prefix = request.getfixturevalue("velkor")
        (root / "log").mkdir()
        os.close(full_file(root / "log" / "lumenctl.log"))
    with FakePanel(*(script or [])) as panel:
        returncode = start_with_streams(["--host", panel.host, *args], stdout, stderr, log,
                                        tmp_path, prefix)
    assert returncode == status  # a signal would show as a negative status
    assert panel.received == b"".join(frames)
    assert panel.connections == (0 if script is None else 1)
