"""The log file under /velkor/log: when it is written, what it holds, that it is only ever
appended to, and what a run does when it cannot be opened.

On Linux these tests never touch a real /velkor: each run sees a private temporary directory
mounted over it, in a mount namespace of its own. Under Wine they use /velkor itself, and only
where none exists (the velkor fixture).
"""

import json
import os
import re
import time

import pytest

import programs
from harness import COMMAND, START_MARGIN, WINDOWS, log_line, os_error, parse_events, run, start
from fake_panel import FakePanel, Send
from frames import reply

LOG_FILE_LINE = re.compile(
    r"^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{6} (TRACE|DEBUG| INFO| WARN|ERROR) lumenctl: ")


pytestmark = [pytest.mark.xdist_group("velkor"), pytest.mark.velkor]


def refused_run(prefix, log=None, timeout=60):
    with FakePanel(Send(reply(0x15))) as panel:
        return run("--host", panel.host, "display-on", prefix=prefix, log=log, timeout=timeout)


REFUSED = "display on: panel returned command 0x15 (expected ACK 0x08)"


def test_without_log_directory_events_go_to_stderr_only(velkor):
    root, prefix = velkor
    result = refused_run(prefix)
    assert result.events == [("ERROR", REFUSED)]
    assert b"warning" not in result.stderr
    assert list(root.iterdir()) == []


def test_log_file_is_created_and_gets_plain_lines(velkor):
    root, prefix = velkor
    (root / "log").mkdir()
    result = refused_run(prefix)
    assert result.events == [("ERROR", REFUSED)]
    text = (root / "log" / "lumenctl.log").read_text()
    assert "\x1b" not in text
    [line] = text.splitlines()
    assert LOG_FILE_LINE.match(line)
    assert line.endswith("ERROR lumenctl: " + REFUSED)


def test_log_file_is_appended_to_never_truncated(velkor):
    root, prefix = velkor
    (root / "log").mkdir()
    log_file = root / "log" / "lumenctl.log"
    log_file.write_text("earlier line\n")
    refused_run(prefix)
    refused_run(prefix)
    lines = log_file.read_text().splitlines()
    assert lines[0] == "earlier line"
    assert [line.endswith(REFUSED) for line in lines[1:]] == [True, True]


# Each makes something in place of the log file that cannot be opened, and gives the files
# that must stay as they are, with their contents.
def make_directory(log_file) -> dict:
    log_file.mkdir()
    return {}


def link_to_another_file(log_file) -> dict:
    # Whoever may write to the log directory may plant this; a run by another user must not
    # append to the file it names.
    other = log_file.parent / "other"
    other.write_text("not a log\n")
    log_file.symlink_to(other)
    return {other: "not a log\n"}


@pytest.mark.parametrize(
    "make, error",
    [
        (make_directory, "Is a directory (os error 21)"),
        pytest.param(link_to_another_file, "Too many levels of symbolic links (os error 40)",
                     marks=pytest.mark.skipif(WINDOWS, reason="Windows follows the link, "
                                              "which only a privileged user can make there")),
    ],
    ids=["directory", "symbolic-link"],
)
def test_unopenable_log_file_warns_once_and_logs_to_stderr(velkor, make, error):
    root, prefix = velkor
    (root / "log").mkdir()
    untouched = make(root / "log" / "lumenctl.log")
    result = refused_run(prefix)
    stderr = result.plain_stderr
    warning, rest = stderr.split("\n", 1)
    assert re.fullmatch(r"warning: file logging disabled \(" + os_error(error)
                        + r"\); using stderr only", warning)
    assert "warning" not in rest
    assert parse_events(rest) == [("ERROR", REFUSED)]
    assert {path: path.read_text() for path in untouched} == untouched


def test_a_linked_log_directory_is_followed(velkor):
    root, prefix = velkor
    (root / "elsewhere").mkdir()
    (root / "log").symlink_to("elsewhere")
    refused_run(prefix)
    [line] = (root / "elsewhere" / "lumenctl.log").read_text().splitlines()
    assert line.endswith("ERROR lumenctl: " + REFUSED)


def test_filtered_events_reach_neither_output(velkor):
    root, prefix = velkor
    (root / "log").mkdir()
    result = refused_run(prefix, log="lumenctl=off")
    assert (result.status, result.stderr) == (1, b"")
    assert (root / "log" / "lumenctl.log").read_text() == ""


def test_a_log_file_that_would_block_on_open_never_holds_up_the_run(velkor):
    root, prefix = velkor
    (root / "log").mkdir()
    os.mkfifo(root / "log" / "lumenctl.log")  # no reader: opening it for writing would wait
    started = time.monotonic()
    result = refused_run(prefix, timeout=10)
    assert time.monotonic() - started < START_MARGIN + 1
    assert (result.status, result.events) == (1, [("ERROR", REFUSED)])
    if not WINDOWS:  # Wine opens the FIFO without waiting, and its writes go nowhere
        assert result.plain_stderr.startswith(
            "warning: file logging disabled (No such device or address (os error 6)); "
            "using stderr only\n")


# Host texts of a plan that would forge lines if written as they are: a summary of a line of its
# own, a line overwritten from its start, a screen cleared; each fails, as no port follows it.
FORGING_HOSTS = [
    "a\nINFO lumenfleet: 1 panel: 1 acknowledged, 0 failed",
    "b\r2025-01-01 00:00:00.000000 ERROR lumenfleet: x:",
    "c\x01\x0b\x0c\x1b[2J\x7f:y",
]
# A control character but the line feed that ends each line.
STRAY_CONTROL = re.compile(r"[\x00-\x09\x0b-\x1f\x7f]")


def escaped(text: str) -> str:
    return "".join(f"\\x{ord(c):02x}" if ord(c) < 0x20 or ord(c) == 0x7F else c for c in text)


def test_lumenfleet_writes_the_control_characters_of_a_host_as_escapes(velkor, tmp_path):
    root, prefix = velkor
    (root / "log").mkdir()
    plan = tmp_path / "plan.jsonl"
    plan.write_text("".join(json.dumps({"host": host, "command": ["display-on"]}) + "\n"
                            for host in FORGING_HOSTS))
    fleet = programs.sibling_command(COMMAND, "lumenfleet")
    result = start(fleet, ["--json", "--plan", str(plan)], None, None, prefix, 60)
    assert result.status == 1
    failures = sorted(("ERROR", f"{escaped(host)}: line {line}: cannot resolve {escaped(host)}: "
                                "invalid port value")
                      for line, host in enumerate(FORGING_HOSTS, start=1))
    summary = (" INFO", "3 panels: 0 acknowledged, 3 failed")
    # Each event is one line, on standard error as in the log file.
    logged = (root / "log" / "lumenctl.log").read_text()
    for text in [result.plain_stderr, logged]:
        assert not STRAY_CONTROL.search(text), text
        lines = [log_line("lumenfleet").fullmatch(line) for line in text.split("\n")[:-1]]
        assert all(lines) and len(lines) == 4, text
        events = [(line["level"], line["message"]) for line in lines]
        assert (sorted(events[:-1]), events[-1]) == (failures, summary), text
    # JSON has escapes of its own, and keeps each host as it was given.
    assert sorted(json.loads(line)["host"] for line in result.stdout.splitlines()) == \
        sorted(FORGING_HOSTS)
