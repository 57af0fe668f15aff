"""Hostile surroundings: standard streams that are broken pipes or closed, (the log file that
would block is with the other log-file tests). Whatever becomes of an output, the run ends with its own status, never by a signal,
and the panel receives its frames and not one byte more."""

import os
import subprocess

import pytest

from harness import COMMAND, environment
from fake_panel import FakePanel, Send, reply

DISPLAY_ON = bytes.fromhex("C0 01 80 A0 00 00 04 FF 00 FE 01 03 22 C1")
# write-line 1 "à": the letter is not in code page 1250 and goes as "?", with a warning.
QUESTION_MARK_IN_1 = bytes.fromhex("C0 01 80 68 01 01 02 3F 00 01 2B C1")

OPEN, BROKEN, CLOSED = "open", "broken pipe", "closed"


def start_with_streams(args, stdout: str, stderr: str, log: str | None) -> int:
    """Runs lumenctl with each output open (a pipe read to its end), a pipe whose reader has
    gone, or closed; gives the exit status as subprocess reports it (negative for a signal)."""
    broken_read, broken_write = os.pipe()
    os.close(broken_read)
    closed = [fd for fd, how in ((1, stdout), (2, stderr)) if how == CLOSED]

    def target(how):
        return broken_write if how == BROKEN else subprocess.DEVNULL

    try:
        done = subprocess.run([*COMMAND, *args], stdin=subprocess.DEVNULL, stdout=target(stdout),
                              stderr=target(stderr), env=environment(log), timeout=30,
                              preexec_fn=lambda: [os.close(fd) for fd in closed])
    finally:
        os.close(broken_write)
    return done.returncode


@pytest.mark.parametrize(
    "stdout, stderr, log, args, script, status, frames",
    [
        (OPEN, BROKEN, None, ["write-line", "1", "\u00e0"], [], 0, [QUESTION_MARK_IN_1]),
        (OPEN, BROKEN, "lumenctl=debug", ["display-on"], [], 0, [DISPLAY_ON]),
        (OPEN, BROKEN, None, ["display-on"], [Send(reply(0x15))], 1, [DISPLAY_ON]),
        (OPEN, BROKEN, None, ["display-on", "extra"], None, 2, []),
        (BROKEN, OPEN, None, ["display-on"], [], 0, [DISPLAY_ON]),
        (BROKEN, BROKEN, None, ["--help"], None, 0, []),
        (BROKEN, BROKEN, None, ["-V"], None, 0, []),
        (CLOSED, OPEN, None, ["display-on"], [], 0, [DISPLAY_ON]),
        (OPEN, CLOSED, "lumenctl=debug", ["display-on"], [], 0, [DISPLAY_ON]),
    ],
    ids=["stderr-broken-warn", "stderr-broken-debug", "stderr-broken-refused",
         "stderr-broken-usage", "stdout-broken", "both-broken-help", "both-broken-version",
         "stdout-closed", "stderr-closed-debug"],
)
def test_lost_outputs_change_neither_status_nor_wire(stdout, stderr, log, args, script, status,
                                                     frames):
    with FakePanel(*(script or [])) as panel:
        returncode = start_with_streams(["--host", panel.host, *args], stdout, stderr, log)
    assert returncode == status  # a signal would show as a negative status
    assert panel.received == b"".join(frames)
    assert panel.connections == (0 if script is None else 1)
