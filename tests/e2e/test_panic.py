"""Panics: one ERROR report with location, message and backtrace, and exit status 101."""

import re
import subprocess
from pathlib import Path

import pytest

from harness import WINDOWS, parse_events, run_probe, sibling_command, start

PROBE_SOURCE = Path(__file__).resolve().parents[1] / "panic_probe.cpp"
ENTRY = re.compile(r"^ {0,3}\d+: \S.*$")
POSITION = re.compile(r"^ {13}at \S+:\d+(:\d+)?$")
MERGED = re.compile(r"^ {6}\S.*$")


def probe_line(marker: str) -> int:
    for number, line in enumerate(PROBE_SOURCE.read_text().splitlines(), start=1):
        if f"// probe: {marker}" in line:
            return number
    raise LookupError(marker)


def check_backtrace(lines: list[str]):
    assert lines, "no backtrace"
    assert ENTRY.match(lines[0])
    for line in lines:
        assert ENTRY.match(line) or POSITION.match(line) or MERGED.match(line), line


@pytest.mark.parametrize(
    "mode, location, message",
    [
        ("fixed", f"tests/panic_probe.cpp:{probe_line('fixed')}", "a fixed message"),
        ("built", f"tests/panic_probe.cpp:{probe_line('built')}", "built at run time: 42"),
        ("frame", "src/protocol/frame.cpp:", "frame data of 256 bytes exceeds the 255-byte limit"),
    ],
)
def test_panic_reports_once_unwinds_and_exits_101(mode, location, message):
    result = run_probe(mode)
    assert result.status == 101
    assert result.stdout == b"guard released\n"  # the unwinding ran the clean-up
    text = result.plain_stderr
    assert text.endswith("\n\n")
    [(level, report)] = parse_events(text)
    assert level == "ERROR"
    first, *trace = report.splitlines()
    assert first.startswith(f"panic at {location}")
    assert first.endswith(f": {message}")
    check_backtrace(trace)
    assert "panicked" not in text and "terminate called" not in text


@pytest.mark.parametrize(
    "mode, message",
    [
        ("non-string", "<non-string panic payload>"),
        ("exception", "an uncaught runtime error"),
        ("c-string", "a thrown C string"),
        ("out-of-range", "vector::_M_range_check"),
    ],
)
def test_uncaught_exceptions_are_panics_too(mode, message):
    result = run_probe(mode)
    assert result.status == 101
    [(level, report)] = result.events
    assert level == "ERROR"
    first, *trace = report.splitlines()
    assert first.startswith(f"panic at <unknown>: {message}")
    check_backtrace(trace)
    assert "terminate called" not in result.plain_stderr


def test_backtrace_names_the_panicking_functions():
    report = run_probe("frame").plain_stderr
    assert re.search(r"^ {0,3}\d+: protocol::build_packet", report, re.M)
    # Windows' symbol handler shows the file under the current directory.
    assert re.search(r"^ {13}at (\S*\\)?src[/\\]protocol[/\\]frame\.cpp:\d+$", report, re.M)
    assert "/work/" not in report and "/build/" not in report


@pytest.mark.skipif(not WINDOWS, reason="Windows' own symbol handler reads no DWARF; this runs "
                    "the probe with only what it has")
def test_without_debug_information_the_windows_report_still_names_functions(tmp_path):
    # A copy of the probe without its DWARF, as Windows itself sees it: names can only come
    # from the executable's own symbol table.
    probe = sibling_command("panic_probe")
    stripped = tmp_path / "panic_probe.exe"
    subprocess.run(["x86_64-w64-mingw32-objcopy", "--strip-debug", probe[-1], str(stripped)],
                   check=True)
    result = start([*probe[:-1], str(stripped)], ["built"], None, None, None, 60)
    assert result.status == 101
    [(_, report)] = result.events
    first, *trace = report.splitlines()
    assert first.startswith("panic at tests/panic_probe.cpp:")
    check_backtrace(trace)
    for function in (r"diagnostics::panic\(", r"\(anonymous namespace\)::panic_as\(", r"main"):
        assert any(re.match(rf" {{0,3}}\d+: {function}", line) for line in trace), (function, trace)


def test_control_characters_are_escaped_in_the_report():
    report = run_probe("escape").plain_stderr
    assert "bell \\x07 and escape \\x1b" in report


@pytest.mark.parametrize("mode", ["fixed", "exception"])
def test_filtered_panic_writes_nothing_and_still_exits_101(mode):
    result = run_probe(mode, log="lumenctl=off")
    assert (result.status, result.stderr) == (101, b"")


@pytest.mark.xdist_group("velkor")
@pytest.mark.velkor
def test_report_lands_in_the_log_file_too(velkor):
    root, prefix = velkor
    (root / "log").mkdir()
    result = run_probe("fixed", prefix=prefix)
    assert result.status == 101
    text = (root / "log" / "lumenctl.log").read_text()
    assert "\x1b" not in text
    assert " ERROR lumenctl: panic at tests/panic_probe.cpp:" in text
    assert text.endswith("\n\n")
