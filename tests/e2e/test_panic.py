"""Panics: one ERROR report with location, message and backtrace, and exit status 101, in
lumenctl's way (the panic probe) and in the simulator's handlers (the simulator's test build)."""

import re
import socket
import subprocess
from pathlib import Path

import pytest

from frames import request
from harness import EMULATED, WINDOWS, parse_events, run, run_probe, sibling_command, start
from simulator import Simulator

PROBE_SOURCE = Path(__file__).resolve().parents[1] / "panic_probe.cpp"
SIMULATOR_PROBE_SOURCE = PROBE_SOURCE.with_name("lumenpanel_probe.cpp")
ENTRY = re.compile(r"^ {0,3}\d+: \S.*$")
POSITION = re.compile(r"^ {13}at \S+:\d+(:\d+)?$")
MERGED = re.compile(r"^ {6}\S.*$")


def probe_line(marker: str, source: Path = PROBE_SOURCE) -> int:
    for number, line in enumerate(source.read_text().splitlines(), start=1):
        if f"// probe: {marker}" in line:
            return number
    raise LookupError(marker)


def check_backtrace(lines: list[str]):
    assert lines, "no backtrace"
    assert ENTRY.match(lines[0])
    for line in lines:
        assert ENTRY.match(line) or POSITION.match(line) or MERGED.match(line), line


# The main thread's clean-up runs as its panic unwinds it; another thread's panic ends the
# process once that thread has unwound.
RELEASED = b"guard released\n"


@pytest.mark.parametrize(
    "mode, location, message, stdout",
    [
        ("fixed", f"tests/panic_probe.cpp:{probe_line('fixed')}", "a fixed message", RELEASED),
        ("built", f"tests/panic_probe.cpp:{probe_line('built')}", "built at run time: 42",
         RELEASED),
        ("frame", "src/protocol/frame.cpp:", "frame data of 256 bytes exceeds the 255-byte limit",
         RELEASED),
        ("thread", f"tests/panic_probe.cpp:{probe_line('thread')}",
         "a panic on a thread of its own", b""),
    ],
)
def test_panic_reports_once_unwinds_and_exits_101(mode, location, message, stdout):
    result = run_probe(mode)
    assert result.status == 101
    assert result.stdout == stdout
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
    for function in (r"diagnostics::panic\(", r"\(anonymous namespace\)::panic_as\(",
                     r"diagnostics::run_main\("):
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


# What stands for the report when there is no memory left to build it.
REPORT_WITHOUT_MEMORY = b"panic: out of memory: its report could not be built\n"
# The address space the probe is given: enough to start, and soon used up.
MEMORY_LIMIT = 64 * 1024 * 1024


@pytest.mark.skipif(EMULATED, reason="qemu-user and Wine take address space of their own")
@pytest.mark.parametrize("log, stderr", [(None, REPORT_WITHOUT_MEMORY), ("lumenctl=off", b"")])
def test_a_report_without_memory_is_one_fixed_line_and_the_status_still_101(log, stderr):
    probe = sibling_command("panic_probe")
    if b"__asan_init" in Path(probe[-1]).read_bytes():
        pytest.skip("the sanitizers take address space of their own")
    # The probe takes all the memory there is under the limit, then panics.
    result = run_probe("no-memory", log=log, prefix=["prlimit", f"--as={MEMORY_LIMIT}"])
    assert (result.status, result.stdout, result.stderr) == (101, RELEASED, stderr)


def ask_panel(panel: Simulator):
    with socket.create_connection(panel.host.rsplit(":", 1)) as connection:
        connection.sendall(request(0x71, 0x0101))  # display on
        connection.recv(64)


def ask_view(panel: Simulator):
    with socket.create_connection(panel.url.removeprefix("http://").rstrip("/").rsplit(":", 1)) \
            as connection:
        connection.sendall(b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
        connection.recv(64)


@pytest.mark.parametrize("point, ask, handler_file", [
    ("panel-request", ask_panel, "fleet.cpp"),
    ("view-request", ask_view, "web_session.cpp"),
])
def test_a_panic_in_a_simulator_handler_is_reported_and_ends_it_with_101(point, ask,
                                                                        handler_file, monkeypatch):
    monkeypatch.setenv("LUMENPANEL_PROBE_PANIC", point)
    if WINDOWS:
        # Wine's dbghelp, looking up source positions for the report, fails on the simulator's
        # debug information (a pointer-to-member type it cannot load) and brings the process
        # down; Windows' own reads none of it. So there the report is filtered out, and the
        # status is what is checked.
        monkeypatch.setenv("LUMENCTL_LOG", "lumenpanel=off")
    with Simulator(sibling_command("lumenpanel_probe"), web="127.0.0.1:0",
                   check_exit=False) as panel:
        try:
            ask(panel)
        except OSError:
            pass  # the simulator may be gone before it answers
        assert panel.ended(within=30) == 101
    if WINDOWS:
        assert panel.errors == ""
        return
    text = re.sub(r"\x1b\[[0-9;]*m", "", panel.errors)
    assert text.endswith("\n\n")
    [(level, report)] = parse_events(text, "lumenpanel")
    assert level == "ERROR"
    first, *trace = report.splitlines()
    line = probe_line("panic point", SIMULATOR_PROBE_SOURCE)
    assert first == f"panic at tests/lumenpanel_probe.cpp:{line}: a panic asked for at {point}"
    check_backtrace(trace)
    # The handler's own frame, with its source position (Windows' under the current directory).
    handler = rf"^ {{13}}at (\S*\\)?src[/\\]lumenpanel[/\\]{re.escape(handler_file)}:\d+$"
    assert any(re.match(handler, entry) for entry in trace), trace
    assert "terminate called" not in text


def test_the_simulator_itself_has_no_panic_to_ask_for(monkeypatch):
    monkeypatch.setenv("LUMENPANEL_PROBE_PANIC", "panel-request")
    with Simulator(sibling_command("lumenpanel")) as panel:
        assert run("--host", panel.host, "display-on").status == 0
