"""The log filter variable and the exact form of a line on standard error."""

import re

import pytest

from harness import run
from fake_panel import FakePanel, Send
from frames import reply

TX = ("DEBUG", "TX: C0 01 80 A0 00 00 04 FF 00 FE 01 03 22 C1")
RX = ("DEBUG", "RX: C0 01 80 15 00 00 00 00 95 C1")
ERROR = ("ERROR", "display on: panel returned command 0x15 (expected ACK 0x08)")


def refused(log, env=None):
    with FakePanel(Send(reply(0x15))) as panel:
        return run("--host", panel.host, "display-on", log=log, env=env)


@pytest.mark.parametrize(
    "value, expected",
    [
        (None, [ERROR]),
        ("lumenctl=debug", [TX, RX, ERROR]),
        ("debug", [TX, RX, ERROR]),
        ("LUMENCTL=DEBUG", []),  # targets match exactly; this one names another target
        ("lumen=debug", [TX, RX, ERROR]),
        ("warn", [ERROR]),
        ("lumenctl=off", []),
        ("off,lumenctl=debug", [TX, RX, ERROR]),
        ("lumenctl=debug,lumenctl=error", [ERROR]),
        ("other=debug", []),
        ("lumenctl=debug,nonsense", [ERROR]),
        ("lumenctl=loud", [ERROR]),
        ("=debug", [ERROR]),
        ("", []),
        (",,", []),
    ],
)
def test_filter_variable(value, expected):
    result = refused(value)
    assert result.status == 1
    assert result.events == expected


def test_filter_value_that_is_not_utf8_falls_back_to_the_default():
    result = refused(None, env={b"LUMENCTL_LOG": b"lumenctl=debug\xff"})
    assert result.events == [ERROR]


def test_stderr_line_is_styled_piece_by_piece():
    # On a pipe, and whatever the variables that other programs' styling follows say.
    refusing = {"NO_COLOR": "1", "TERM": "dumb", "CLICOLOR_FORCE": "0"}
    line = refused(None, env=refusing).stderr.decode()
    pattern = (r"\x1b\[2m\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{6}\x1b\[0m \x1b\[31mERROR\x1b\[0m "
               r"\x1b\[2mlumenctl\x1b\[0m\x1b\[2m:\x1b\[0m " + re.escape(ERROR[1]) + r"\n")
    assert re.fullmatch(pattern, line)


def test_warn_and_debug_labels_and_colours():
    with FakePanel() as panel:
        result = run("--host", panel.host, "write-line", "1", "\u00e0", log="debug")
    lines = result.stderr.decode().splitlines()
    assert "\x1b[33m WARN\x1b[0m" in lines[0]
    assert "\x1b[34mDEBUG\x1b[0m" in lines[1]


@pytest.mark.parametrize(
    "host, shown",
    [
        ("x\x1b:", "cannot resolve x\\x1b:: invalid port value"),
        ("x\x07\x08\x0c\x7f:", "cannot resolve x\\x07\\x08\\x0c\\x7f:: invalid port value"),
        ("x\u0085\u009f:", "cannot resolve x\\u{85}\\u{9f}:: invalid port value"),
        ("x\ty\r:", "cannot resolve x\ty\r:: invalid port value"),
    ],
)
def test_control_characters_are_escaped_in_messages(host, shown):
    result = run("--host", host, "display-on")
    assert result.status == 1
    assert result.plain_stderr.endswith(f"ERROR lumenctl: {shown}\n")


def test_line_feed_in_a_message_continues_on_the_next_line():
    result = run("--host", "a\nb:", "display-on")
    assert result.plain_stderr.endswith("ERROR lumenctl: cannot resolve a\nb:: invalid port value\n")
