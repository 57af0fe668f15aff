"""The text commands: runs of variables over one connection, encoded in code page 1250."""

import pytest

from harness import run
from fake_panel import FakePanel, Send, Silent
from frames import decode, reply

UNREPRESENTABLE = "characters not representable in CP1250 replaced with '?': "


def variable_of(frame: bytes) -> int:
    """The variable number of a well-formed write-variable frame."""
    request = decode(frame)
    assert (request.command, request.parameter >> 8) == (0x68, 0x01)
    return request.parameter & 0xFF


def test_clear_lines_blanks_the_first_three_variables():
    with FakePanel() as panel:
        result = run("--host", panel.host, "clear-lines")
    assert (result.status, result.stdout, result.events) == (0, b"OK\n", [])
    assert panel.connections == 1
    assert panel.requests == [
        bytes.fromhex("C0 01 80 68 01 01 01 00 00 EB C1"),
        bytes.fromhex("C0 01 80 68 01 02 01 00 00 EC C1"),
        bytes.fromhex("C0 01 80 68 01 03 01 00 00 ED C1"),
    ]


@pytest.mark.parametrize(
    "index, text, frame",
    [
        ("3", "Hello", "C0 01 80 68 01 03 06 48 65 6C 6C 6F 00 02 E6 C1"),
        ("1", "A", "C0 01 80 68 01 01 02 41 00 01 2D C1"),
        ("5", "\u00c1", "C0 01 80 68 01 05 02 1B E1 00 01 B1 C1"),
        ("255", "", "C0 01 80 68 01 FF 01 00 01 E9 C1"),
        ("192", "", "C0 01 80 68 01 1B E0 01 00 01 AA C1"),
        ("7", "P\u0159\u00edli\u0161", "C0 01 80 68 01 07 07 50 F8 ED 6C 69 9A 00 04 9B C1"),
    ],
)
def test_write_line_frames(index, text, frame):
    with FakePanel() as panel:
        result = run("--host", panel.host, "write-line", index, text)
    assert (result.status, result.stdout, result.events) == (0, b"OK\n", [])
    assert panel.requests == [bytes.fromhex(frame)]


def test_write_lines_fills_all_255_variables_over_one_connection():
    texts = [f"t{i}" for i in range(1, 256)]
    with FakePanel() as panel:
        result = run("--host", panel.host, "write-lines", *texts)
    assert (result.status, result.stdout) == (0, b"OK\n")
    assert panel.connections == 1
    assert [variable_of(frame) for frame in panel.requests] == list(range(1, 256))


def test_write_lines_with_two_empty_texts():
    with FakePanel() as panel:
        result = run("--host", panel.host, "write-lines", "", "")
    assert result.status == 0
    assert panel.requests == [bytes.fromhex("C0 01 80 68 01 01 01 00 00 EB C1"),
                              bytes.fromhex("C0 01 80 68 01 02 01 00 00 EC C1")]


def test_a_run_past_variable_255_is_refused_before_connecting():
    with FakePanel() as panel:
        result = run("--host", panel.host, "write-lines", *(["\u00e0"] * 256))
    assert (result.status, result.stdout) == (1, b"")
    assert result.events == [("ERROR", "256 texts starting at variable 1 run past variable 255")]
    assert panel.connections == 0


def test_warnings_come_in_text_order_before_the_first_frame():
    long_and_odd = "\u00e0" + "x" * 33
    with FakePanel() as panel:
        result = run("--host", panel.host, "write-lines", "fine", long_and_odd, "y" * 33,
                     log="lumenctl=debug")
    assert result.status == 0
    levels_and_messages = result.events
    assert levels_and_messages[:3] == [
        ("WARN", UNREPRESENTABLE + "\u00e0"),
        ("WARN", "variable 2: text length 34 exceeds 32 bytes, panel may reject it"),
        ("WARN", "variable 3: text length 33 exceeds 32 bytes, panel may reject it"),
    ]
    assert [level for level, _ in levels_and_messages[3:]] == ["DEBUG"] * 6
    assert levels_and_messages[3][1].startswith("TX: ")


@pytest.mark.parametrize(
    "text, warned",
    [("x" * 32, False), ("x" * 33, True), ("\u010d" * 32, False)],
    ids=["32-ascii", "33-ascii", "32-chars-64-utf8-bytes"],
)
def test_long_text_warning_counts_encoded_bytes(text, warned):
    with FakePanel() as panel:
        result = run("--host", panel.host, "write-line", "1", text)
    assert result.status == 0
    expected = [("WARN", "variable 1: text length 33 exceeds 32 bytes, panel may reject it")]
    assert result.events == (expected if warned else [])
    assert len(panel.requests) == 1


def test_text_of_254_bytes_is_sent_whole():
    with FakePanel() as panel:
        result = run("--host", panel.host, "write-line", "9", "\u00e1" * 254)
    assert result.status == 0
    assert result.events == [
        ("WARN", "variable 9: text length 254 exceeds 32 bytes, panel may reject it")]
    frame = panel.requests[0]
    assert frame[6] == 0xFF and frame[7:261] == b"\xe1" * 254 and frame[261] == 0


def test_text_too_long_for_one_frame_is_refused_after_its_warnings():
    with FakePanel() as panel:
        result = run("--host", panel.host, "write-lines", "ok", "\u00e0" + "x" * 254)
    assert (result.status, result.stdout) == (1, b"")
    assert result.events == [
        ("WARN", UNREPRESENTABLE + "\u00e0"),
        ("WARN", "variable 2: text length 255 exceeds 32 bytes, panel may reject it"),
        ("ERROR", "variable 2: text length 255 exceeds 254 bytes, too long for one frame"),
    ]
    assert panel.connections == 0


def test_failure_at_the_second_of_three_frames_stops_the_run():
    with FakePanel(Send(reply(0x08)), Send(reply(0x15))) as panel:
        result = run("--host", panel.host, "write-lines", "a", "b", "c")
    assert (result.status, result.stdout) == (1, b"")
    assert result.events == [
        ("ERROR", "variable 2: panel returned command 0x15 (expected ACK 0x08)")]
    assert [variable_of(frame) for frame in panel.requests] == [1, 2]


def test_silence_at_the_second_frame_stops_the_run():
    with FakePanel(Send(reply(0x08)), Silent()) as panel:
        result = run("--host", panel.host, "write-lines", "a", "b", "c")
    assert (result.status, result.stdout) == (1, b"")
    assert result.events == [("ERROR", "variable 2: no response from panel (timeout)")]
    assert len(panel.requests) == 2
