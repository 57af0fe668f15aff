"""Panels that misbehave on purpose: every run ends with its status and message, within its
time bound and with bounded memory."""

import re
import time

import pytest

from harness import WINDOWS, os_error, run, run_measured
from fake_panel import FakePanel, Reset, Send
from frames import ACK


def timed(panel, *args):
    started = time.monotonic()
    result = run("--host", panel.host, *args)
    return result, time.monotonic() - started


def test_megabytes_without_an_end_delimiter_end_the_run_within_the_reply_bound():
    with FakePanel(Send(*[b"\x00" * 65536] * 32, pause=0)) as panel:
        started = time.monotonic()
        result, flood_kib = run_measured("--host", panel.host, "display-on")
        elapsed = time.monotonic() - started
    assert (result.status, result.stdout) == (1, b"")
    assert result.events == [("ERROR", "display on: invalid response frame")]
    assert elapsed < 10
    if not WINDOWS:  # the peak memory is the native process's own only
        with FakePanel() as panel:
            baseline, baseline_kib = run_measured("--host", panel.host, "display-on")
        assert baseline.status == 0
        assert flood_kib - baseline_kib < 8 * 1024


@pytest.mark.parametrize("end_at, status, events",
                         [(65536, 0, []), (65537, 1, [("ERROR", "display on: invalid response frame")])],
                         ids=["end-delimiter-at-the-bound", "end-delimiter-past-the-bound"])
def test_a_reply_may_take_64_kib_and_no_more(end_at, status, events):
    # Padding before the acknowledgement puts its end delimiter at byte `end_at`; past the bound
    # the bytes so far are judged at once, as after a time-out.
    with FakePanel(Send(b"\x00" * (end_at - len(ACK)) + ACK)) as panel:
        result, elapsed = timed(panel, "display-on")
    assert (result.status, result.events) == (status, events)
    assert result.stdout == (b"OK\n" if status == 0 else b"")
    assert elapsed < 4


def test_a_reply_trickling_in_is_cut_off_after_thirty_seconds():
    # One byte every four seconds never trips the receive time-out of five.
    with FakePanel(Send(*[b"\x00"] * 12, pause=4)) as panel:
        result, elapsed = timed(panel, "display-on")
    assert result.status == 1
    assert result.events == [("ERROR", "display on: invalid response frame")]
    assert 29 < elapsed < 36


@pytest.mark.parametrize("step", [Reset(), Send(b"\xc0\x01\x80", reset=True)],
                         ids=["before-the-reply", "in-the-middle-of-a-reply"])
def test_a_reset_is_a_read_failure(step):
    with FakePanel(step) as panel:
        result, elapsed = timed(panel, "display-on")
    assert (result.status, result.stdout) == (1, b"")
    [(level, message)] = result.events
    assert level == "ERROR"
    expected = "display on: read failed: " + os_error("Connection reset by peer (os error 104)")
    if WINDOWS:
        # Wine at times reports a reset that races the receive as the end of the stream.
        expected += "|display on: (no response from panel \\(timeout\\)|invalid response frame)"
    assert re.fullmatch(expected, message)
    assert elapsed < 4


def test_a_peer_that_accepts_and_closes_at_once():
    with FakePanel(close_on_accept=True) as panel:
        result, elapsed = timed(panel, "write-lines", "a", "b")
    assert (result.status, result.stdout) == (1, b"")
    [(level, message)] = result.events
    assert level == "ERROR"
    assert re.fullmatch(r"variable 1: (no response from panel \(timeout\)|"
                        r"(send|read) failed: .+ \(os error \d+\))", message)
    assert elapsed < 4


def test_a_reply_after_the_timeout_is_too_late():
    with FakePanel(Send(ACK, delay=6)) as panel:
        result, elapsed = timed(panel, "write-lines", "a", "b")
    assert (result.status, result.stdout) == (1, b"")
    assert result.events == [("ERROR", "variable 1: no response from panel (timeout)")]
    assert 4.5 < elapsed < 6
    assert len(panel.requests) == 1
