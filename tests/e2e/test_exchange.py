"""The frame commands against a scripted panel: bytes sent, replies judged, statuses."""

import re
import socket
import time

import pytest

from harness import START_MARGIN, os_error, run
from fake_panel import Close, FakePanel, Send, Silent, unused_port
from frames import ACK, reply

DISPLAY_ON = bytes.fromhex("C0 01 80 A0 00 00 04 FF 00 FE 01 03 22 C1")
DISPLAY_OFF = bytes.fromhex("C0 01 80 A0 00 00 04 FF 00 FE 00 03 21 C1")
# The connect and receive time-outs, and what the process needs beyond them to end.
TIMEOUT = 5.0
EXIT_MARGIN = 0.5


@pytest.mark.parametrize(
    "args, frame",
    [
        (["display-on"], DISPLAY_ON),
        (["display-off"], DISPLAY_OFF),
        (["set-brightness", "50"], bytes.fromhex("C0 01 80 1B E0 00 00 02 32 01 01 75 C1")),
        (["set-brightness", "0"], bytes.fromhex("C0 01 80 1B E0 00 00 02 00 01 01 43 C1")),
        (["set-brightness", "100"], bytes.fromhex("C0 01 80 1B E0 00 00 02 64 01 01 A7 C1")),
    ],
)
def test_frame_commands_send_their_frame_and_print_ok(args, frame):
    with FakePanel() as panel:
        result = run("--host", panel.host, *args)
    assert (result.status, result.stdout, result.events) == (0, b"OK\n", [])
    assert panel.requests == [frame]


def test_host_after_the_subcommand_counts_like_before_it():
    with FakePanel() as panel:
        result = run("display-on", "-h", panel.host)
    assert (result.status, result.stdout) == (0, b"OK\n")
    assert panel.requests == [DISPLAY_ON]


@pytest.mark.parametrize(
    "step, status, event",
    [
        # Pieces of one reply keep the read going until the end delimiter arrives.
        (Send(b"\xc0\x01", b"\x80\x08\xc1"), 0, None),
        # Bytes after the acknowledgement, a second frame included, are ignored.
        (Send(ACK + reply(0x15)), 0, None),
        (Send(b"\xff\xff\xc0\x01\x80\x1b\x28\xc1"), 0, None),
        (Send(reply(0x15)), 1,
         ("ERROR", "display on: panel returned command 0x15 (expected ACK 0x08)")),
        (Send(reply(0x05)), 1,
         ("ERROR", "display on: panel returned command 0x05 (expected ACK 0x08)")),
        (Send(b"\xc1"), 1, ("ERROR", "display on: invalid response frame")),
        (Send(b"\xc0\x01\x80\xc1"), 1, ("ERROR", "display on: invalid response frame")),
        # The end of the stream ends the wait, before a reply and in the middle of one.
        (Close(), 1, ("ERROR", "display on: no response from panel (timeout)")),
        (Close(b"\xc0\x01\x80"), 1, ("ERROR", "display on: invalid response frame")),
    ],
    ids=["split", "trailing-frame", "escaped-ack", "other-command", "command-05", "lone-end",
         "short-content", "close", "close-mid-frame"],
)
def test_replies_are_judged(step, status, event):
    with FakePanel(step) as panel:
        started = time.monotonic()
        result = run("--host", panel.host, "display-on")
        elapsed = time.monotonic() - started
    assert result.status == status
    assert result.stdout == (b"OK\n" if status == 0 else b"")
    assert result.events == ([event] if event else [])
    # Each reply is judged once it is complete or the stream ends, never after a time-out.
    assert elapsed < START_MARGIN + EXIT_MARGIN


def test_silent_panel_ends_with_failure_after_the_receive_timeout():
    with FakePanel(Silent()) as panel:
        result = run("--host", panel.host, "set-brightness", "10")
        ended = time.monotonic()
    assert (result.status, result.stdout) == (1, b"")
    assert result.events == [("ERROR", "brightness: no response from panel (timeout)")]
    # From the frame's arrival to the end of the process: the time-out and the way out.
    assert TIMEOUT < ended - panel.request_times[0] < TIMEOUT + EXIT_MARGIN


def test_unterminated_reply_is_judged_after_the_receive_timeout():
    with FakePanel(Send(b"\xc0\x01\x80")) as panel:
        result = run("--host", panel.host, "display-on")
    assert result.status == 1
    assert result.events == [("ERROR", "display on: invalid response frame")]


def test_refused_connection_names_the_address():
    port = unused_port()
    result = run("--host", f"127.0.0.1:{port}", "display-on")
    assert result.status == 1
    [(level, message)] = result.events
    assert level == "ERROR"
    assert re.fullmatch(f"connection to 127.0.0.1:{port} failed: " + os_error("Connection refused (os error 111)"), message)


def test_ipv6_literal_with_port_connects():
    try:
        listener = socket.create_server(("::1", 0), family=socket.AF_INET6)
    except OSError:
        pytest.skip("no IPv6 loopback")
    with listener:
        port = listener.getsockname()[1]
    result = run("--host", f"[::1]:{port}", "display-on")
    assert result.status == 1
    [(_, message)] = result.events
    assert re.fullmatch(rf"connection to \[::1\]:{port} failed: " + os_error("Connection refused (os error 111)"), message)


def test_connect_timeout_on_a_listener_that_never_accepts():
    # A listener whose accept queue is full drops further connection requests, so the
    # connection is never established.
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(0)
    port = listener.getsockname()[1]
    fillers = []
    for _ in range(4):
        filler = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        filler.setblocking(False)
        filler.connect_ex(("127.0.0.1", port))
        fillers.append(filler)
    time.sleep(0.2)
    try:
        started = time.monotonic()
        result = run("--host", f"127.0.0.1:{port}", "display-on")
        elapsed = time.monotonic() - started
    finally:
        for filler in fillers:
            filler.close()
        listener.close()
    assert result.status == 1
    assert result.events == [("ERROR", f"connection to 127.0.0.1:{port} failed: connection timed out")]
    assert TIMEOUT < elapsed < TIMEOUT + START_MARGIN


def test_debug_events_show_the_bytes_on_the_wire():
    with FakePanel(Send(ACK + b"\x00")) as panel:
        result = run("--host", panel.host, "display-on", log="lumenctl=debug")
    assert result.status == 0
    assert result.events == [
        ("DEBUG", "TX: C0 01 80 A0 00 00 04 FF 00 FE 01 03 22 C1"),
        ("DEBUG", "RX: C0 01 80 08 00 00 00 00 88 C1 00"),
    ]


@pytest.mark.parametrize("step", [Send(reply(0x15)), Close()], ids=["refused", "closed"])
def test_statuses_stay_when_every_event_is_filtered_out(step):
    with FakePanel(step) as panel:
        result = run("--host", panel.host, "display-on", log="")
    assert (result.status, result.stderr) == (1, b"")
