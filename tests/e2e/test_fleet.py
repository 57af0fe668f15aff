"""lumenfleet: lumenctl's commands on many panels from one process. Each line is a run of
lumenctl: each panel is given what lumenctl would send it and judged as lumenctl judges it; a
panel is its address, its runs one at a time in plan order; lists and plans are read as people
and programs write them; a command that cannot run ends the run before any panel is contacted;
numeric panels wait for no name server; and an interrupted run still reports every panel."""

import json
import os
import re
import resource
import signal
import socket
import subprocess
import tempfile
import threading
import time
from concurrent.futures import ThreadPoolExecutor
from contextlib import ExitStack, contextmanager
from dataclasses import dataclass, field

import pytest

import programs
import simulator
from fake_panel import (Ack, Close, FakePanel, Reset, Send, ServingPanel, Silent, SuccessivePanel,
                        Unaccepting, unused_port)
from frames import ACK, reply, wrap, write_variable
from harness import (ANSI, EMULATED, SANITIZED, START_MARGIN, WINDOWS, Run, environment,
                     on_a_terminal, os_error, run, simulator_command)
from name_server import can_run as can_serve_names, private_name_server

FLEET = programs.sibling_command(programs.lumenctl_command(), "lumenfleet")
# The target that lumenfleet's log events name.
TARGET = "lumenfleet"
# The connect and receive time-outs, and what a process needs beyond them to end.
TIMEOUT = 5.0
EXIT_MARGIN = 0.5
# The Wine pass runs the main cases alone, to stay short.
NOT_UNDER_WINE = pytest.mark.skipif(WINDOWS, reason="the Wine pass runs the main cases only")
# Cases that wait out a five-second time-out: -m "not slow" leaves them out.
SLOW = pytest.mark.slow

# An explained request of the simulator: the time of day, the panel's address, what happened.
EXPLAINED = re.compile(r"^\d\d:\d\d:\d\d\.\d{3} (?P<panel>\S+) (?P<what>.*)$")


def fleet(*args, stdin: bytes | None = None, log: str | None = None) -> Run:
    """Runs lumenfleet with `args`, `stdin` on its standard input."""
    done = subprocess.run([*FLEET, *map(str, args)], input=stdin,
                          stdin=subprocess.DEVNULL if stdin is None else None,
                          capture_output=True, env=environment(log), timeout=120)
    return Run(done.returncode, done.stdout, done.stderr, TARGET)


def timed(program, *args, **keywords) -> tuple[Run, float]:
    started = time.monotonic()
    result = program(*args, **keywords)
    return result, time.monotonic() - started


def results(result: Run) -> list[dict]:
    """The JSON result of each panel, in the order they were printed."""
    return [json.loads(line) for line in result.stdout.decode("utf-8").splitlines()]


def by_host(result: Run) -> dict[str, dict]:
    found = {}
    for panel in results(result):
        assert panel["host"] not in found, panel
        found[panel["host"]] = panel
    return found


def summary(panels: int, acknowledged: int, failed: int, not_started: int = 0) -> tuple:
    text = (f"{panels} panel{'' if panels == 1 else 's'}: {acknowledged} acknowledged, "
            f"{failed} failed")
    return ("INFO", text + (f", {not_started} not started" if not_started else ""))


def write_list(path, *hosts: str):
    path.write_text("".join(host + "\n" for host in hosts))
    return path


def plan_line(host: str, command: list[str]) -> str:
    return json.dumps({"host": host, "command": command})


def write_plan(path, *lines: tuple[str, list[str]]):
    path.write_text("".join(plan_line(host, command) + "\n" for host, command in lines))
    return path


class Simulator(simulator.Simulator):
    """The suite's simulator, on free loopback ports."""

    def __init__(self, *options: str, panels: int = 1, **keywords):
        super().__init__(simulator_command(), *options, panels=panels, **keywords)
        assert all(host.startswith("127.0.0.1:") for host in self.hosts), self.hosts

    def explained(self, host: str | None = None) -> list[str]:
        """What the simulator said of each request to panel `host` (default: the first), and of
        each connection it closed on purpose, without the time."""
        host = host or self.host
        matches = [EXPLAINED.match(line) for line in self.lines]
        return [m["what"] for m in matches if m and m["panel"] == host]

    def state(self, host: str) -> list[str]:
        """What a stopped simulator printed of panel `host`: its summary line and its variables."""
        lines = self.lines
        start = next(i for i, line in enumerate(lines) if line.startswith(f"panel {host}: "))
        end = start + 1
        while end < len(lines) and lines[end].startswith("  "):
            end += 1
        return lines[start:end]

    def requests_seen(self) -> int:
        """The requests it explained, to any panel."""
        return sum(1 for line in self.lines if EXPLAINED.match(line)
                   and "(--close-after)" not in line)


# ---- Each panel is given and judged what lumenctl is ------------------------------------------

@dataclass
class Played:
    """A panel behaviour as one run met it: its host text, the address that names, and once the
    behaviour has ended, what it received (None where nothing could reach it)."""
    host: str
    address: str | None = None
    received: object = None


class Simulated:
    """lumenpanel with `options`; it received what it explained. `answers`: explanations to wait
    for after the run, for an answer that comes after the client has given up."""

    def __init__(self, *options: str, answers: int = 0):
        self.options = options
        self.answers = answers

    @contextmanager
    def play(self):
        with Simulator(*self.options) as panel:
            played = Played(panel.host, panel.host)
            yield played
            deadline = time.monotonic() + 10
            while len(panel.explained()) < self.answers and time.monotonic() < deadline:
                time.sleep(0.05)
            panel.stop()
        played.received = panel.explained()


class Scripted:
    """The suite's FakePanel with `script`; it received its bytes, every one of them."""

    def __init__(self, *script, **keywords):
        self.script = script
        self.keywords = keywords

    @contextmanager
    def play(self):
        with FakePanel(*self.script, **self.keywords) as panel:
            played = Played(panel.host, panel.host)
            yield played
        played.received = panel.received


class ClosedPort:
    """A loopback port with nothing listening, the same for every run of one test."""

    def __init__(self, ipv6: bool = False):
        self.ipv6 = ipv6
        self.port = None

    @contextmanager
    def play(self):
        if self.port is None:
            if self.ipv6:
                try:
                    with socket.create_server(("::1", 0), family=socket.AF_INET6) as probe:
                        self.port = probe.getsockname()[1]
                except OSError:
                    pytest.skip("no IPv6 loopback")
            else:
                self.port = unused_port()
        host = f"[::1]:{self.port}" if self.ipv6 else f"127.0.0.1:{self.port}"
        yield Played(host, host)


class Listening:
    """A listener that never accepts: the connection is never established."""

    @contextmanager
    def play(self):
        with Unaccepting() as listener:
            yield Played(listener.host, listener.host)


class HostText:
    """A host text, which names the `address` (None: it cannot be resolved, and only texts that
    fail without asking a name server)."""

    def __init__(self, host: str, address: str | None = None):
        self.host = host
        self.address = address

    @contextmanager
    def play(self):
        yield Played(self.host, self.address)


@dataclass
class Case:
    behaviour: object
    command: list[str]
    # The JSON outcome, and the frames sent and acknowledged.
    outcome: str
    sent: int
    acknowledged: int
    # lumenctl's ERROR message, as a pattern in which {address} stands for the panel's address.
    message: str | None = None
    # Whether the run waits out a time-out.
    times_out: bool = False
    marks: list = field(default_factory=list)


TWO_TEXTS = ["write-lines", "a", "b"]
WIRE_ERROR = r"(read|send) failed: .+ \(os error \d+\)|no response from panel \(timeout\)"
# A refusal whose checksum's low byte is wrong.
BAD_CHECKSUM_REFUSAL = wrap(bytes([0x01, 0x80, 0x15, 0, 0, 0, 0x00, 0x94]))
assert BAD_CHECKSUM_REFUSAL != reply(0x15)

CASES = {
    # lumenpanel's modes.
    "acknowledged": Case(Simulated(), TWO_TEXTS, "acknowledged", 2, 2),
    "acknowledged-with-warnings": Case(Simulated(), ["write-lines", "x" * 33, "\u00bf"],
                                       "acknowledged", 2, 2, marks=[NOT_UNDER_WINE]),
    "refused": Case(Simulated("--reply-command", "21"), ["display-off"], "refused", 1, 0,
                    r"display off: panel returned command 0x15 \(expected ACK 0x08\)"),
    "silent": Case(Simulated("--silent"), ["set-brightness", "10"], "silent", 1, 0,
                   r"brightness: no response from panel \(timeout\)", times_out=True,
                   marks=[SLOW]),
    "closes-on-accepting": Case(Simulated("--close-after", "0"), TWO_TEXTS, "silent", 1, 0,
                                r"variable 1: no response from panel \(timeout\)",
                                marks=[NOT_UNDER_WINE]),
    "closes-after-the-first-frame": Case(Simulated("--close-after", "1"), TWO_TEXTS, "silent", 2,
                                         1, r"variable 2: no response from panel \(timeout\)",
                                         marks=[NOT_UNDER_WINE]),
    "answers-late": Case(Simulated("--delay", "300"), ["display-on"], "acknowledged", 1, 1,
                         marks=[NOT_UNDER_WINE]),
    "answers-past-the-time-out": Case(Simulated("--delay", "5500", answers=1), ["display-on"],
                                      "silent", 1, 0,
                                      r"display on: no response from panel \(timeout\)",
                                      times_out=True, marks=[SLOW, NOT_UNDER_WINE]),
    "garbled-checksum": Case(Simulated("--garble"), TWO_TEXTS, "acknowledged", 2, 2,
                             marks=[NOT_UNDER_WINE]),
    "reply-cut-short": Case(Simulated("--truncate"), TWO_TEXTS, "no-valid-reply", 1, 0,
                            r"variable 1: invalid response frame", marks=[NOT_UNDER_WINE]),
    # Scripted replies.
    "refusal-with-a-wrong-checksum": Case(Scripted(Send(BAD_CHECKSUM_REFUSAL)), ["display-on"],
                                          "refused", 1, 0,
                                          r"display on: panel returned command 0x15 "
                                          r"\(expected ACK 0x08\)", marks=[NOT_UNDER_WINE]),
    "refused-on-the-second-frame": Case(Scripted(Ack(), Send(reply(0x05))), TWO_TEXTS, "refused",
                                        2, 1, r"variable 2: panel returned command 0x05 "
                                              r"\(expected ACK 0x08\)", marks=[NOT_UNDER_WINE]),
    "bytes-after-the-acknowledgement": Case(Scripted(Send(ACK + reply(0x15))), TWO_TEXTS,
                                            "acknowledged", 2, 2, marks=[NOT_UNDER_WINE]),
    "escaped-acknowledgement": Case(Scripted(Send(b"\xff\xff\xc0\x01\x80\x1b\x28\xc1")),
                                    ["display-on"], "acknowledged", 1, 1, marks=[NOT_UNDER_WINE]),
    "reply-in-pieces": Case(Scripted(Send(ACK[:2], ACK[2:7], ACK[7:])), TWO_TEXTS,
                            "acknowledged", 2, 2, marks=[NOT_UNDER_WINE]),
    "reply-ending-at-the-64-kib-bound": Case(Scripted(Send(b"\0" * (65536 - len(ACK)) + ACK)),
                                             ["display-on"], "acknowledged", 1, 1,
                                             marks=[NOT_UNDER_WINE]),
    # The first 64 KiB hold no end delimiter: reading stops there, before the acknowledgement.
    # A first piece of 100 bytes puts the bound inside a receive's chunk.
    "reply-without-an-end-within-64-kib": Case(Scripted(Send(b"\0" * 100,
                                                             b"\0" * (65437 - len(ACK)) + ACK)),
                                               ["display-on"], "no-valid-reply", 1, 0,
                                               r"display on: invalid response frame",
                                               marks=[NOT_UNDER_WINE]),
    "only-an-end-delimiter": Case(Scripted(Send(b"\xc1")), ["display-on"], "no-valid-reply", 1, 0,
                                  r"display on: invalid response frame", marks=[NOT_UNDER_WINE]),
    "closed-in-the-middle-of-a-reply": Case(Scripted(Close(b"\xc0\x01\x80")), TWO_TEXTS,
                                            "no-valid-reply", 1, 0,
                                            r"variable 1: invalid response frame",
                                            marks=[NOT_UNDER_WINE]),
    "reset-before-the-reply": Case(Scripted(Reset()), TWO_TEXTS, "read-failed", 1, 0,
                                   r"variable 1: read failed: "
                                   + os_error("Connection reset by peer (os error 104)"),
                                   marks=[NOT_UNDER_WINE]),
    "reset-in-the-middle-of-a-reply": Case(Scripted(Ack(), Send(b"\xc0\x01\x80", reset=True)),
                                           TWO_TEXTS, "read-failed", 2, 1,
                                           r"variable 2: read failed: "
                                           + os_error("Connection reset by peer (os error 104)"),
                                           marks=[NOT_UNDER_WINE]),
    # No exchange at all.
    "closed-port": Case(ClosedPort(), TWO_TEXTS, "connection-failed", 0, 0,
                        r"connection to {address} failed: "
                        + os_error("Connection refused (os error 111)")),
    "closed-ipv6-port": Case(ClosedPort(ipv6=True), ["display-on"], "connection-failed", 0, 0,
                             r"connection to {address} failed: "
                             + os_error("Connection refused (os error 111)"),
                             marks=[NOT_UNDER_WINE]),
    # A host text without a port names port 100, where nothing listens here.
    "default-port": Case(HostText("127.0.0.1", "127.0.0.1:100"), ["display-on"],
                         "connection-failed", 0, 0,
                         r"connection to 127\.0\.0\.1:100 failed: "
                         + os_error("Connection refused (os error 111)"), marks=[NOT_UNDER_WINE]),
    "never-accepted": Case(Listening(), ["display-on"], "connection-failed", 0, 0,
                           r"connection to {address} failed: connection timed out",
                           times_out=True, marks=[SLOW, NOT_UNDER_WINE]),
    "empty-port": Case(HostText("127.0.0.1:"), TWO_TEXTS, "cannot-resolve", 0, 0,
                       r"cannot resolve 127\.0\.0\.1:: invalid port value"),
    "bracketed-without-port": Case(HostText("[::1]"), ["display-on"], "cannot-resolve", 0, 0,
                                   r"cannot resolve \[::1\]: invalid port value",
                                   marks=[NOT_UNDER_WINE]),
}


def fleet_runs(played: Played, command: list[str], tmp_path, mode: str) -> tuple[Run, float]:
    """lumenfleet on the one panel `played`, from a list or from a plan."""
    if mode == "list":
        panels = write_list(tmp_path / "panels.txt", played.host)
        return timed(fleet, "--json", panels, *command)
    plan = write_plan(tmp_path / "plan.jsonl", (played.host, command))
    return timed(fleet, "--json", "--plan", plan)


@pytest.mark.parametrize("case", [pytest.param(case, id=name, marks=case.marks)
                                  for name, case in CASES.items()])
def test_each_panel_is_given_and_judged_what_lumenctl_is(case, tmp_path):
    # lumenctl and lumenfleet, from a list and from a plan, each meet the behaviour afresh, all
    # at once: a time-out is waited out once.
    def by(program, played):
        if program == "lumenctl":
            return timed(run, "--host", played.host, *case.command)
        folder = tmp_path / program
        folder.mkdir()
        return fleet_runs(played, case.command, folder, program)

    programs_run = ["lumenctl", "list", "plan"]
    with ExitStack() as stack:
        met = [stack.enter_context(case.behaviour.play()) for _ in programs_run]
        with ThreadPoolExecutor(len(programs_run)) as pool:
            ran = list(pool.map(by, programs_run, met))
    alone, *fleet_met = met
    (lumenctl, lumenctl_took), *fleet_ran = ran

    # lumenctl does what the case says.
    acknowledged = case.outcome == "acknowledged"
    assert (lumenctl.status, lumenctl.stdout) == ((0, b"OK\n") if acknowledged else (1, b""))
    errors = [message for level, message in lumenctl.events if level == "ERROR"]
    assert len(errors) == (0 if acknowledged else 1), lumenctl.events
    message = errors[0] if errors else None
    if case.message:
        pattern = case.message.replace("{address}", re.escape(alone.address or ""))
        assert re.fullmatch(pattern, message), message

    for mode, played, (result, took) in zip(["list", "plan"], fleet_met, fleet_ran):
        where = f"{tmp_path / 'plan' / 'plan.jsonl'} line 1: " if mode == "plan" else ""
        # What lumenctl logs, its warnings placed by the plan's line and its error by the panel,
        # with the plan's line.
        # A list's line too, for a host text that cannot be resolved, the line's own fault.
        named = mode == "plan" or case.outcome == "cannot-resolve"
        failed_on = f"{played.host}: line 1: " if named else f"{played.host}: "
        said = [(level, failed_on + text if level == "ERROR" else where + text)
                for level, text in lumenctl.events]
        if message is not None and alone.address != played.address:
            # A behaviour of its own for each run, on a port of its own.
            said = [(level, text.replace(alone.address, played.address)) for level, text in said]
        assert result.events == said + [summary(1, int(acknowledged), int(not acknowledged))], mode
        assert result.status == lumenctl.status, mode
        [panel] = results(result)
        seconds = panel.pop("seconds")
        [one_run] = panel["runs"]
        assert one_run.pop("seconds") == seconds, mode
        message_here = said[-1][1].removeprefix(failed_on) if message else None
        verdict = {"status": lumenctl.status, "outcome": case.outcome, "message": message_here,
                   "sent": case.sent, "acknowledged": case.acknowledged}
        expected = {"host": played.host, "lines": [1], "address": played.address, **verdict,
                    "runs": [{"line": 1, **verdict}]}
        assert panel == expected, mode
        assert list(panel) == list(expected), mode  # the keys in their order
        assert list(one_run) == list(expected["runs"][0]), mode
        # The panel got the same bytes from lumenfleet as from lumenctl.
        assert played.received == alone.received, mode
        if case.times_out:
            assert TIMEOUT <= seconds and TIMEOUT < took < TIMEOUT + START_MARGIN + EXIT_MARGIN
        else:
            # Judged when the reply is complete or the stream ends, never after a time-out.
            assert seconds < TIMEOUT and took < TIMEOUT, mode
    if case.times_out:
        assert TIMEOUT < lumenctl_took < TIMEOUT + START_MARGIN + EXIT_MARGIN


# ---- Commands read and checked as lumenctl reads and checks them --------------------------------

USAGE_HINT = "For more information, try '--help'.\n"


def as_fleet_shows_it(lumenctl: Run, where: str, command: list[str]) -> bytes:
    """lumenctl's usage error as lumenfleet shows it: `where` before lumenctl's message, then the
    usage lines of lumenctl's command concerned also where lumenctl leaves them out (after an
    invalid value, which its message names), then the hint."""
    text = lumenctl.stderr.decode()
    assert text.startswith("error: ") and text.endswith("\n\n" + USAGE_HINT), text
    parts = text.removeprefix("error: ").removesuffix(USAGE_HINT).split("\n\nUsage: ")
    if len(parts) == 1:
        helped = run("--host", "127.0.0.1:", command[0], "--help")
        usage = next(line for line in helped.stdout.decode().splitlines()
                     if line.startswith("Usage: "))
        parts = [parts[0].removesuffix("\n\n"), usage.removeprefix("Usage: ") + "\n\n"]
    message, usage = parts
    return f"error: {where}{message}\n\nUsage: {usage}{USAGE_HINT}".encode()


@NOT_UNDER_WINE  # a usage error names the program as it was invoked: lumenctl.exe under Wine
@pytest.mark.parametrize("command", [
    ["write-line", "--", "1", "-x"],
    ["write-line", "255", "last"],
    ["write-line", "1", "y" * 254],
    ["write-lines", *[f"t{i}" for i in range(255)]],
    ["write-lines", "P\u0159\u00edli\u0161 \u017elu\u0165ou\u010dk\u00fd", "\u65e5\u672c", ""],
    ["clear-lines"],
    ["set-brightness", "0"],
    ["set-brightness", "100"],
    ["display-off"],
    # Usage errors, and runs that lumenctl refuses whatever the panel.
    ["write-line", "0", "x"],
    ["write-line", "256", "x"],
    ["set-brightness", "101"],
    ["reboot"],
    ["write-lines"],
    ["write-line", "1", "--json"],
    ["display-on", "--jobs", "5"],
    ["write-lines", *["t"] * 256],
    ["write-line", "192", "x"],
    ["write-line", "1", "y" * 255],
    ["write-lines", "\u00bf" * 40, "y" * 300],
    ["write-line", "3", ""],
    ["write-line", "3", "two\nlines"],
], ids=["dash-dash", "last-variable", "longest-text", "255-texts", "code-page", "clear-lines",
        "brightness-0", "brightness-100", "display-off", "index-0", "index-256",
        "brightness-101", "unknown-subcommand", "no-texts", "fleet-option-in-the-command",
        "jobs-in-the-command", "256-texts", "escaped-parameter", "text-too-long",
        "warnings-then-too-long", "empty-text", "two-lines-in-one-text"])
@pytest.mark.parametrize("mode", ["list", "plan"])
def test_commands_are_read_and_checked_as_lumenctl_reads_and_checks_them(mode, command, tmp_path):
    with Simulator(panels=2) as panels:
        alone, fleet_panel = panels.hosts
        lumenctl = run("--host", alone, *command)
        if mode == "list":
            where = ""
            result = fleet(write_list(tmp_path / "panels.txt", fleet_panel), *command)
        else:
            plan = write_plan(tmp_path / "plan.jsonl", (fleet_panel, command))
            where = f"{plan} line 1: "
            result = fleet("--plan", plan)
        panels.stop()
    assert result.status == lumenctl.status
    if lumenctl.status == 2:
        # lumenctl's usage error, word for word; no panel contacted.
        assert result.stdout == b""
        assert result.stderr == as_fleet_shows_it(lumenctl, where, command)
    else:
        said = [(level, where + text) for level, text in lumenctl.events]
        if lumenctl.stdout:
            assert (lumenctl.status, lumenctl.stdout) == (0, b"OK\n")
            assert (result.stdout, result.events) == (b"", said + [summary(1, 1, 0)])
        else:
            # Refused whatever the panel: lumenctl's warnings and error; no panel contacted.
            assert lumenctl.events[-1][0] == "ERROR"
            assert (result.stdout, result.events) == (b"", said)
    # The panel lumenfleet wrote got what lumenctl's got.
    assert panels.explained(fleet_panel) == panels.explained(alone)


@NOT_UNDER_WINE
@pytest.mark.parametrize("step", [Send(ACK + b"\x00"), Send(reply(0x15))],
                         ids=["acknowledged", "refused"])
def test_the_log_filter_chooses_lumenfleets_events(step, tmp_path):
    with FakePanel(step) as alone, FakePanel(step) as panel, FakePanel(step) as filtered, \
            FakePanel(step) as other:
        lumenctl = run("--host", alone.host, "display-on", log="lumenctl=debug")
        result = fleet(write_list(tmp_path / "panels.txt", panel.host), "display-on",
                       log="lumenfleet=debug")
        quiet = fleet(write_list(tmp_path / "filtered.txt", filtered.host), "display-on", log="")
        # lumenctl's own target is another program's: alone, it passes none of lumenfleet's.
        lumenctls = fleet(write_list(tmp_path / "other.txt", other.host), "display-on",
                          log="lumenctl=debug")
    # The bytes on the wire, and any failure, each placed by its panel.
    assert [level for level, _ in lumenctl.events][:2] == ["DEBUG", "DEBUG"]
    *events, last = result.events
    assert events == [(level, f"{panel.host}: {text}") for level, text in lumenctl.events]
    assert last[0] == "INFO"
    assert result.status == lumenctl.status
    assert (quiet.status, quiet.stderr) == (lumenctl.status, b"")
    assert (lumenctls.status, lumenctls.stderr) == (lumenctl.status, b"")


def test_every_run_ends_with_its_own_words_alone(tmp_path):
    # The writer of lumenfleet's output logs from a thread of its own; a thread that ends with
    # the run once corrupted the heap of the Windows build, which then faulted after the
    # summary, or not, run by run.
    with Simulator() as panel:
        panels = write_list(tmp_path / "panels.txt", panel.host, "127.0.0.1:")
        with ThreadPoolExecutor(4) as pool:
            runs = list(pool.map(lambda _: fleet("--json", panels, "display-on"), range(16)))
    for result in runs:
        assert result.status == 1
        assert result.events == [
            ("ERROR", "127.0.0.1:: line 2: cannot resolve 127.0.0.1:: invalid port value"),
            summary(2, 1, 1)]
        assert sorted(panel["outcome"] for panel in results(result)) == \
            ["acknowledged", "cannot-resolve"]


# A showing of the progress line: whole, or cut to the 27 columns that a terminal of 28 leaves it.
PROGRESS = {"whole": r"(\d)/3 panels done, 0 failed, \d+\.\d s",
            "cut": r"(\d)/3 panels done, 0 failed, "}


def progress_shown(text: str) -> tuple[str, int]:
    """Whether a showing is whole or cut, and its count of panels done."""
    for kind, pattern in PROGRESS.items():
        if match := re.fullmatch(pattern, text):
            return kind, int(match[1])
    raise AssertionError(f"not a progress line: {text!r}")


@NOT_UNDER_WINE
@pytest.mark.parametrize("columns, resized, kinds", [
    (200, None, ["whole"]),
    (28, None, ["cut"]),
    (200, 28, ["whole", "cut"]),
], ids=["200-columns", "28-columns", "resized-from-200-to-28"])
def test_on_a_terminal_a_progress_line_fits_the_terminal_until_it_ends(columns, resized, kinds,
                                                                       tmp_path):
    with Simulator("--delay", "400", panels=3) as panels:
        listed = write_list(tmp_path / "panels.txt", *panels.hosts)
        command = [*FLEET, "--jobs", "1", str(listed), "display-on"]
        resize = (b" panels done", resized) if resized else None
        with on_a_terminal(command, stream="stderr", env=environment(), columns=columns,
                           resize=resize) as (shown, process):
            pass
    assert process.returncode == 0
    # Each showing clears the line and writes the counts over it, cut to one column less than
    # the terminal has, so that it never wraps to leave a line behind at the next; the last is
    # cleared before the summary, which stays.
    *showings, after = shown.decode().split("\r\x1b[K")
    assert showings[0] == "" and len(showings) > 2, shown
    seen = [progress_shown(text) for text in showings[1:]]
    # After a resize, every showing fits the new width.
    seen_kinds = [kind for kind, _ in seen]
    assert set(seen_kinds) == set(kinds), shown
    assert seen_kinds == sorted(seen_kinds, key=kinds.index), shown
    done = [count for _, count in seen]
    assert done == sorted(done), shown
    assert ANSI.sub(b"", after.encode()).decode().endswith(
        " INFO lumenfleet: 3 panels: 3 acknowledged, 0 failed\r\n"), shown


# The variables by which people ask programs for styling or against it.
STYLING_VARIABLES = ("FORCE_COLOR", "CLICOLOR_FORCE", "NO_COLOR", "TERM")


@NOT_UNDER_WINE
@pytest.mark.parametrize("variables, terminal, styled", [
    ({}, False, False),
    ({"TERM": "xterm-256color"}, False, False),
    ({"FORCE_COLOR": "1"}, False, True),
    ({"CLICOLOR_FORCE": "1", "NO_COLOR": "1"}, False, True),
    ({"CLICOLOR_FORCE": "0"}, False, False),
    ({}, True, True),
    ({"NO_COLOR": "1"}, True, False),
    ({"TERM": "dumb"}, True, False),
], ids=["pipe", "pipe-with-term", "forced", "forced-over-no-color", "clicolor-force-0",
        "terminal", "terminal-no-color", "dumb-terminal"])
def test_standard_error_is_styled_only_where_a_person_reads_it(variables, terminal, styled,
                                                                tmp_path):
    # A list of no panels: the summary alone, quickly.
    listed = write_list(tmp_path / "panels.txt")
    env = {name: value for name, value in environment().items()
           if name not in STYLING_VARIABLES} | variables
    if terminal:
        with on_a_terminal([*FLEET, listed, "display-on"], stream="stderr",
                           env=env) as (shown, process):
            pass
        assert process.returncode == 0
    else:
        done = subprocess.run([*FLEET, listed, "display-on"], capture_output=True, env=env,
                              stdin=subprocess.DEVNULL, timeout=60)
        assert done.returncode == 0
        shown = done.stderr
    summary_line = shown.split(b"\r\x1b[K")[-1]
    assert bool(ANSI.search(summary_line)) == styled, summary_line
    assert ANSI.sub(b"", summary_line).decode().rstrip("\r\n").endswith(
        " INFO lumenfleet: 0 panels: 0 acknowledged, 0 failed"), summary_line


# ---- A fleet of many behaviours in one run ------------------------------------------------------

def two_closed_ports() -> list[int]:
    ports = {unused_port()}
    while len(ports) < 2:
        ports.add(unused_port())
    return sorted(ports)


@SLOW
def test_a_mixed_fleet_reports_each_panel_and_writes_those_that_acknowledge(tmp_path):
    command = ["write-lines", "fleet", "ok"]
    with Simulator(panels=5) as good, Simulator("--reply-command", "21") as refusing, \
            Simulator("--silent") as silent:
        closed = [f"127.0.0.1:{port}" for port in two_closed_ports()]
        unresolvable = ["x:y", "127.0.0.1:"]
        hosts = [*good.hosts[:2], refusing.host, closed[0], silent.host, *good.hosts[2:],
                 unresolvable[0], closed[1], unresolvable[1]]
        result, took = timed(fleet, "--json", write_list(tmp_path / "panels.txt", *hosts),
                             *command)
        for panels in (good, refusing, silent):
            panels.stop()

    refused = "variable 1: panel returned command 0x15 (expected ACK 0x08)"
    expected = {
        **{host: ("acknowledged", 2, 2, None) for host in good.hosts},
        refusing.host: ("refused", 1, 0, refused),
        silent.host: ("silent", 1, 0, "variable 1: no response from panel (timeout)"),
        **{host: ("connection-failed", 0, 0, f"connection to {host} failed: ") for host in closed},
        **{host: ("cannot-resolve", 0, 0, f"cannot resolve {host}: invalid port value")
           for host in unresolvable},
    }
    found = by_host(result)
    assert sorted(found) == sorted(hosts)
    for host, (outcome, sent, acknowledged, message) in expected.items():
        panel = found[host]
        assert (panel["outcome"], panel["sent"], panel["acknowledged"]) == \
            (outcome, sent, acknowledged), panel
        assert panel["status"] == (0 if outcome == "acknowledged" else 1)
        if outcome == "connection-failed":
            assert re.fullmatch(re.escape(message) + os_error("Connection refused (os error 111)"),
                                panel["message"])
        else:
            assert panel["message"] == message, panel
    # Each failure is its panel's one event, in its words, and the summary counts them all.
    *failures, last = result.events
    # A host text that cannot be resolved is named with its line, the line's own fault.
    named = {host: f"line {hosts.index(host) + 1}: " for host in unresolvable}
    assert sorted(failures) == sorted(("ERROR", f"{host}: {named.get(host, '')}"
                                                f"{found[host]['message']}")
                                      for host in hosts if found[host]["status"])
    assert last == summary(len(hosts), 5, len(hosts) - 5)
    assert result.status == 1
    # The silent panel's time-out held up none of the others: it is reported last.
    assert results(result)[-1]["host"] == silent.host
    assert TIMEOUT < took < TIMEOUT + START_MARGIN + EXIT_MARGIN
    # What the panels hold: the acknowledging ones were written, the refusing one was not.
    for host in good.hosts:
        assert good.state(host) == [f"panel {host}: display on, brightness not set, 2 requests",
                                    '  variable   1 = "fleet"', '  variable   2 = "ok"']
    assert refusing.state(refusing.host)[1:] == ["  no variable written"]
    assert silent.state(silent.host)[1:] == ['  variable   1 = "fleet"']


# ---- A command that cannot run, or a list or plan that cannot be read: nothing is sent ----------

NO_COMMAND_FOR_A_PANEL = ("help and --version end lumenctl's run by themselves: they are no "
                          "command for a panel")


@contextmanager
def untouched_panels():
    """A simulator of four panels and a panel of the suite's, with their hosts; each is checked
    afterwards to have seen no connection at all."""
    with Simulator(panels=4) as panels, ServingPanel() as serving:
        yield [*panels.hosts, serving.host]
        panels.stop()
    assert panels.requests_seen() == 0
    assert panels.lines[-1] == "no request reached any of the 4 panels"
    assert serving.connections == []


UNRUNNABLE = [
    ("usage-error", ["write-line", "0", "x"], 2, None),
    ("257-texts", ["write-lines", *["t"] * 257], 1, None),
    ("300-byte-text", ["write-line", "9", "y" * 300], 1, None),
    ("host", ["display-on", "--host", "127.0.0.1:1"], 2,
     "--host names a panel, which the list or plan gives: leave it out"),
    ("help", ["help"], 2, NO_COMMAND_FOR_A_PANEL),
    ("version", ["--version"], 2, NO_COMMAND_FOR_A_PANEL),
    ("command-help", ["display-on", "--help"], 2, NO_COMMAND_FOR_A_PANEL),
    ("no-command", [], 2, "no command: give lumenctl's arguments after --host"),
]


@NOT_UNDER_WINE
@pytest.mark.parametrize("place, command, status, own_message", [
    pytest.param(place, command, status, own_message, id=f"{name}-{place}")
    for place in ["list", "plan-line-3", "plan-line-1000"]
    for name, command, status, own_message in UNRUNNABLE
    if command or place != "list"  # a list always comes with a command
])
def test_a_command_that_cannot_run_ends_the_run_before_any_panel_is_contacted(
        place, command, status, own_message, tmp_path):
    with untouched_panels() as hosts:
        if place == "list":
            where = ""
            result = fleet("--json", write_list(tmp_path / "panels.txt", *hosts * 200), *command)
        else:
            bad_line = int(place.rsplit("-", 1)[1])
            lines = [(hosts[i % len(hosts)], ["write-line", "1", f"line {i + 1}"])
                     for i in range(1000)]
            lines[bad_line - 1] = (hosts[0], command)
            plan = write_plan(tmp_path / "plan.jsonl", *lines)
            where = f"{plan} line {bad_line}: "
            result = fleet("--json", "--plan", plan)
        # What lumenctl says of the command, whatever the panel.
        lumenctl = run("--host", "127.0.0.1:", *command) if own_message is None else None
    assert (result.status, result.stdout) == (status, b"")
    if own_message is not None:
        # lumenfleet's own words, and the usage lines and hint that its usage errors all end with.
        text = result.stderr.decode()
        assert text.startswith(f"error: {where}{own_message}\n\nUsage: lumenctl "), text
        assert text.endswith("\n\n" + USAGE_HINT), text
    elif status == 2:
        assert lumenctl.status == 2
        assert result.stderr == as_fleet_shows_it(lumenctl, where, command)
    else:
        # lumenctl tries the host first; the run is refused before that in lumenfleet.
        assert lumenctl.status == 1
        refused = run("--host", hosts[0], *command)
        assert refused.status == 1 and refused.events[-1][0] == "ERROR"
        assert result.events == [(level, where + text) for level, text in refused.events]


@NOT_UNDER_WINE
def test_an_argument_of_a_plan_that_lumenctls_usage_error_quotes_forges_no_line(tmp_path):
    forged = "y\nERROR lumenfleet: 1 panel: 0 acknowledged, 1 failed"
    plan = write_plan(tmp_path / "plan.jsonl", ("127.0.0.1:1", ["write-line", "1", "x", forged]))
    result = fleet("--plan", plan)
    # lumenctl's words for the same argument with its line feed written as an escape.
    lumenctl = run("--host", "127.0.0.1:", "write-line", "1", "x", forged.replace("\n", "\\x0a"))
    assert (result.status, lumenctl.status) == (2, 2)
    assert result.stderr == as_fleet_shows_it(lumenctl, f"{plan} line 1: ", ["write-line"])


UNREADABLE_LINES = [
    ("list-invalid-utf-8", "list", b"127.0.0.1:\xff", "not valid UTF-8 text"),
    ("list-nul", "list", b"1\x002\x007\x00.\x00",
     "holds a NUL character (UTF-16 without a byte-order mark?)"),
    # A line end of CR alone, which would join two panels' lines into one host text.
    ("list-carriage-return", "list", b"127.0.0.1:1\r127.0.0.1:2",
     "a carriage return alone, where lines end with LF or CR LF"),
    ("list-mark-past-the-start", "list", b"\xef\xbb\xbf127.0.0.1:1",
     "a byte-order mark past the start of the input"),
    ("list-utf-16-surrogate", "list-utf-16", "\ud800".encode("utf-16-le", "surrogatepass"),
     "not valid UTF-16 text: a surrogate without its pair"),
    ("plan-not-json", "plan", b"not json",
     "not JSON at column 2: syntax error while parsing value - invalid literal; last read: 'no'"),
    ("plan-unknown-key", "plan", b'{"host": "127.0.0.1:1", "command": ["display-on"], "jobs": 1}',
     'unknown key "jobs"'),
    ("plan-repeated-key", "plan",
     b'{"host": "127.0.0.1:1", "command": ["display-on"], "host": "127.0.0.1:2"}',
     'repeated key "host"'),
    ("plan-nested", "plan", b"[" * 1_000_000,
     'not a JSON object {"host": ..., "command": [...]}'),
    ("plan-carriage-return", "plan", b'{"host": "127.0.0.1:1",\r"command": ["display-on"]}',
     "a carriage return alone, where lines end with LF or CR LF"),
]


@NOT_UNDER_WINE
@pytest.mark.parametrize("kind, line, message",
                         [pytest.param(*case[1:], id=case[0]) for case in UNREADABLE_LINES])
def test_a_line_that_cannot_be_read_ends_the_run_naming_its_line(kind, line, message, tmp_path):
    with untouched_panels() as hosts:
        if kind.startswith("list"):
            path = tmp_path / "panels.txt"
            if kind == "list-utf-16":
                lines = [host.encode("utf-16-le") for host in hosts * 250]
                lines[2] = line
                path.write_bytes(b"\xff\xfe" + "\r\n".encode("utf-16-le").join(lines))
            else:
                lines = [host.encode() for host in hosts * 250]
                lines[2] = line
                path.write_bytes(b"\n".join(lines) + b"\n")
            result = fleet("--json", path, "display-on")
        else:
            lines = [plan_line(host, ["display-on"]).encode() for host in hosts * 250]
            lines[2] = line
            path = tmp_path / "plan.jsonl"
            path.write_bytes(b"\n".join(lines) + b"\n")
            result = fleet("--json", "--plan", path)
    assert (result.status, result.stdout) == (2, b"")
    assert result.stderr.decode().startswith(f"error: {path} line 3: {message}\n\nUsage: ")


# ---- The lines of one panel: in plan order, one connection at a time ---------------------------

DISPLAY_ON = bytes.fromhex("C0 01 80 A0 00 00 04 FF 00 FE 01 03 22 C1")


def explained_meanings(panels: Simulator, host: str) -> list[str]:
    """What each request to `host` meant, in the order they came."""
    return [what.split(";")[0] for what in panels.explained(host)]


@NOT_UNDER_WINE
def test_the_lines_of_one_host_run_in_plan_order_one_connection_at_a_time(tmp_path):
    with Simulator("--delay", "100", panels=2) as panels, ServingPanel(delay=0.2) as serving:
        a, b = panels.hosts
        c = serving.host
        plan = write_plan(tmp_path / "plan.jsonl",
                          (a, ["write-line", "1", "first"]),
                          (b, ["display-off"]),
                          (c, ["write-lines", "a", "b"]),
                          (a, ["write-line", "1", "second"]),
                          (c, ["display-on"]),
                          (a, ["set-brightness", "20"]),
                          (b, ["display-on"]),
                          (c, ["write-line", "5", "x"]),
                          (a, ["write-line", "1", "third"]))
        result = fleet("--json", "--plan", plan)
        panels.stop()
    assert result.status == 0
    assert result.events == [summary(3, 3, 0)]
    found = by_host(result)
    assert {host: (panel["lines"], panel["outcome"], panel["sent"], panel["acknowledged"])
            for host, panel in found.items()} == {
        a: ([1, 4, 6, 9], "acknowledged", 4, 4),
        b: ([2, 7], "acknowledged", 2, 2),
        c: ([3, 5, 8], "acknowledged", 4, 4),
    }
    variable = "write-variable 0x68, parameter 0x0101: variable 1 = "
    assert explained_meanings(panels, a) == [
        variable + '"first"', variable + '"second"',
        "brightness 0xC0, parameter 0x0000: brightness 20%", variable + '"third"']
    assert explained_meanings(panels, b) == ["display 0xA0, parameter 0x0000: display off",
                                             "display 0xA0, parameter 0x0000: display on"]
    assert panels.state(a) == [f"panel {a}: display on, brightness 20%, 4 requests",
                               '  variable   1 = "third"']
    # Each line over a connection of its own, in plan order, never two at once.
    assert [served.requests for served in serving.connections] == [
        [write_variable(1, "a"), write_variable(2, "b")], [DISPLAY_ON], [write_variable(5, "x")]]
    assert serving.most_waiting == 1


@NOT_UNDER_WINE
def test_host_texts_that_name_one_address_never_reach_it_at_once(tmp_path):
    try:
        serving = ServingPanel(delay=0.2, ipv6=True)
    except OSError:
        pytest.skip("no IPv6 loopback")
    port = serving.port
    spellings = [f"[::1]:{port}", f"[0::1]:{port}", f"[0:0:0:0:0:0:0:1]:{port}",
                 f"[::0001]:{port}", f"[::1]:{port}"]
    with serving:
        result = fleet("--json", write_list(tmp_path / "panels.txt", *spellings), "display-on")
    # One panel, under its first spelling, with a run for each line.
    assert (result.status, result.events) == (0, [summary(1, 1, 0)])
    [panel] = results(result)
    assert (panel["host"], panel["address"], panel["lines"], panel["sent"]) == \
        (spellings[0], f"[::1]:{port}", [1, 2, 3, 4, 5], 5)
    assert [run["outcome"] for run in panel["runs"]] == ["acknowledged"] * 5
    assert [served.requests for served in serving.connections] == [[DISPLAY_ON]] * 5
    assert serving.most_waiting == 1


@SLOW
def test_a_panels_lines_fail_in_turn_each_as_a_run_of_lumenctl_would(tmp_path):
    # Line by line: refused, silent, closed without an answer, acknowledged; each line a
    # connection of its own, as four runs of lumenctl, which meet the same panels at once.
    scripts = [[Send(reply(0x15))], [Silent()], [Close()], []]
    commands = [["display-off"], ["set-brightness", "10"], ["write-line", "1", "x"],
                ["display-on"]]

    def alone(script, command):
        with FakePanel(*script) as panel:
            ran = run("--host", panel.host, *command)
        return ran, panel.received

    with SuccessivePanel(*scripts) as panel, ThreadPoolExecutor(len(scripts)) as pool:
        lumenctl = [pool.submit(alone, script, command)
                    for script, command in zip(scripts, commands)]
        plan = write_plan(tmp_path / "plan.jsonl", *[(panel.host, command) for command in commands])
        result = fleet("--json", "--plan", plan)
        lumenctl = [ran.result() for ran in lumenctl]
    [found] = results(result)
    runs = found["runs"]
    assert [one["status"] for one in runs] == [ran.status for ran, _ in lumenctl] == [1, 1, 1, 0]
    assert [one["outcome"] for one in runs] == ["refused", "silent", "silent", "acknowledged"]
    messages = [ran.events[-1][1] if ran.status else None for ran, _ in lumenctl]
    assert [one["message"] for one in runs] == messages
    assert [(one["sent"], one["acknowledged"]) for one in runs] == [(1, 0)] * 3 + [(1, 1)]
    # The panel's verdict is its first failure; each failure is an event of its own.
    assert (found["status"], found["outcome"], found["message"]) == (1, "refused", messages[0])
    assert result.events == [("ERROR", f"{panel.host}: line {line}: {message}")
                             for line, message in enumerate(messages[:3], start=1)] + \
        [summary(1, 0, 1)]
    assert result.status == 1
    assert [served.received for served in panel.connections] == \
        [received for _, received in lumenctl]


@NOT_UNDER_WINE
def test_spellings_of_one_panel_keep_plan_order_one_connection_at_a_time(tmp_path):
    with ServingPanel(delay=0.1) as serving:
        port = serving.port
        spellings = [f"127.0.0.1:{port}", f"127.0.0.1:0{port}", f"[::ffff:127.0.0.1]:{port}",
                     f"127.0.0.1:{port}"]
        plan = write_plan(tmp_path / "plan.jsonl",
                          *[(host, ["write-line", "1", f"line {line}"])
                            for line, host in enumerate(spellings, start=1)])
        result = fleet("--json", "--plan", plan)
    assert (result.status, result.events) == (0, [summary(1, 1, 0)])
    [panel] = results(result)
    assert (panel["host"], panel["address"], panel["lines"]) == \
        (spellings[0], spellings[0], [1, 2, 3, 4])
    assert [served.requests for served in serving.connections] == \
        [[write_variable(1, f"line {line}")] for line in range(1, 5)]
    assert serving.most_waiting == 1


# ---- Lists and plans as people and programs write them ------------------------------------------

def lumenctl_message(host: str, *command: str) -> str:
    """lumenctl's ERROR message for a run on `host`."""
    result = run("--host", host, *command)
    assert result.status == 1
    [(level, message)] = result.events
    assert level == "ERROR"
    return message


@NOT_UNDER_WINE
def test_each_line_is_a_host_text_as_it_stands(tmp_path):
    with Simulator(panels=3) as panels:
        first, second, third = panels.hosts
        # Every text that is no panel fails at its port, so that none is looked up by name.
        lines = [
            "# a comment", "", f"  {first} \t", f'"{second}"', "o'brien:", "back\\slash:x",
            f"{second}# no comment", "\t# an indented comment", "[::1]", "h\u00e9:", "   ",
            f"{third}  # where it hangs", second,
        ]
        listing = tmp_path / "panels.txt"
        listing.write_bytes("\r\n".join(lines).encode())  # CR LF, and no line end at the end
        result = fleet("--json", listing, "display-on")
        panels.stop()
    hosts = [first, f'"{second}"', "o'brien:", "back\\slash:x", f"{second}# no comment",
             "[::1]", "h\u00e9:", third, second]
    found = by_host(result)
    assert sorted(found) == sorted(hosts)
    assert result.status == 1
    for host in hosts:
        panel = found[host]
        if host in (first, second, third):
            assert panel["outcome"] == "acknowledged"
        else:
            # What lumenctl says of the same text.
            message = lumenctl_message(host, "display-on")
            assert (panel["outcome"], panel["message"]) == ("cannot-resolve", message)
            # Named with its line in the list, the line's own fault.
            line = lines.index(host) + 1
            assert ("ERROR", f"{host}: line {line}: {message}") in result.events
    assert result.events[-1] == summary(9, 3, 6)
    for host in panels.hosts:
        assert panels.state(host)[0].endswith("1 request")


@NOT_UNDER_WINE
@pytest.mark.parametrize("option, content", [
    pytest.param(option, content, id=f"{kind}-{name}")
    for kind, option in [("list", []), ("plan", ["--plan"])]
    for name, content in [("empty", b""), ("blank-lines", b"\n\n"), ("blanks", b" \t\r\n\r\n"),
                          ("comments", b"# comments only\n  # and\n")]
    if not (option and name == "comments")  # a plan has no comments
])
def test_a_list_or_plan_of_no_panels_is_a_run_that_succeeds(option, content, tmp_path):
    path = tmp_path / "input"
    path.write_bytes(content)
    result = fleet("--json", *option, path, *([] if option else ["display-on"]))
    assert (result.status, result.stdout, result.events) == (0, b"", [summary(0, 0, 0)])


@NOT_UNDER_WINE
def test_ten_thousand_lines(tmp_path):
    with Simulator(panels=100) as panels:
        hosts = [panels.hosts[i % 100] for i in range(10_000)]
        result = fleet("--json", write_list(tmp_path / "panels.txt", *hosts), "display-off")
        panels.stop()
    # A panel for each address, a run for each of its lines.
    assert (result.status, result.events) == (0, [summary(100, 100, 0)])
    found = by_host(result)
    assert sorted(found) == sorted(panels.hosts)
    for first, host in enumerate(panels.hosts, start=1):
        panel = found[host]
        assert panel["lines"] == list(range(first, 10_001, 100))
        assert (panel["outcome"], panel["sent"], len(panel["runs"])) == ("acknowledged", 100, 100)
    for host in panels.hosts:
        assert panels.state(host) == [
            f"panel {host}: display off, brightness not set, 100 requests", "  no variable written"]


@NOT_UNDER_WINE  # Windows takes no argument this long to give lumenctl
def test_a_line_of_100_kb_is_that_panels_failure_alone(tmp_path):
    long_host = "h" * 100_000 + ":"
    with Simulator(panels=2) as panels:
        first, second = panels.hosts
        result = fleet("--json", write_list(tmp_path / "panels.txt", first, long_host, second),
                       "display-on")
        panels.stop()
    found = by_host(result)
    assert [found[host]["outcome"] for host in (first, long_host, second)] == \
        ["acknowledged", "cannot-resolve", "acknowledged"]
    message = lumenctl_message(long_host, "display-on")
    assert message == f"cannot resolve {long_host}: invalid port value"
    assert found[long_host]["message"] == message
    assert result.events == [("ERROR", f"{long_host}: line 2: {message}"), summary(3, 2, 1)]
    assert result.status == 1


# A limit of address space smaller than the largest input: reading one fails for want of memory,
# yet the program starts, and reports it, in far less.
ADDRESS_SPACE_LIMIT = 16 * 1024 * 1024


@pytest.mark.skipif(EMULATED or SANITIZED,
                    reason="an emulator and a sanitizer take address space of their own")
@pytest.mark.parametrize("kind", ["list", "plan"])
def test_an_input_that_memory_cannot_hold_ends_the_run_naming_it(kind, tmp_path):
    path = tmp_path / "input"
    line = (plan_line("127.0.0.1:1", ["display-on"]) if kind == "plan" else "127.0.0.1:1") + "\n"
    path.write_text(line * (ADDRESS_SPACE_LIMIT // len(line)))

    def limited():
        resource.setrlimit(resource.RLIMIT_AS, (ADDRESS_SPACE_LIMIT, ADDRESS_SPACE_LIMIT))

    done = subprocess.run([*FLEET, *(["--plan", path] if kind == "plan" else [path, "display-on"])],
                          stdin=subprocess.DEVNULL, capture_output=True, env=environment(None),
                          timeout=60, preexec_fn=limited)
    result = Run(done.returncode, done.stdout, done.stderr, TARGET)
    assert (result.status, result.stdout) == (1, b"")
    assert result.events == [("ERROR", f"cannot read {path}: out of memory")]


def byte_order_marked(text: str, encoding: str) -> bytes:
    """`text` as a Windows program writes it: UTF-8 with a mark as Notepad may, UTF-16 LE with
    one and CR LF as PowerShell 5's `>` writes, or UTF-16 BE with one."""
    marks = {"utf-8": b"\xef\xbb\xbf", "utf-16-le": b"\xff\xfe", "utf-16-be": b"\xfe\xff"}
    return marks[encoding] + text.replace("\n", "\r\n").encode(encoding)


@pytest.mark.parametrize("encoding", ["utf-8", "utf-16-le", "utf-16-be"])
@pytest.mark.parametrize("kind", ["list", "plan"])
def test_lists_and_plans_as_windows_writes_them(kind, encoding, tmp_path):
    if WINDOWS and encoding != "utf-16-le":
        pytest.skip("the Wine pass reads PowerShell's files only")
    text = "Za\u017c\u00f3\u0142\u0107 g\u0119\u015bl\u0105"
    with Simulator(panels=2) as panels:
        path = tmp_path / "input"
        if kind == "list":
            listed = f"# panels\n{panels.hosts[0]}\n\n{panels.hosts[1]}\n"
            path.write_bytes(byte_order_marked(listed, encoding))
            result = fleet("--json", path, "write-line", "4", text)
        else:
            path.write_bytes(byte_order_marked(
                "".join(plan_line(host, ["write-line", "4", text]) + "\n\n"
                        for host in panels.hosts), encoding))
            result = fleet("--json", "--plan", path)
        panels.stop()
    assert (result.status, result.events) == (0, [summary(2, 2, 0)])
    if kind == "plan":
        assert [panel["lines"] for panel in results(result)] in ([[1], [3]], [[3], [1]])
    for host in panels.hosts:
        assert panels.state(host)[1:] == [f'  variable   4 = "{text}"']


@NOT_UNDER_WINE
@pytest.mark.parametrize("kind", ["list", "plan"])
def test_utf_16_without_a_byte_order_mark_is_refused(kind, tmp_path):
    with untouched_panels() as hosts:
        path = tmp_path / "input"
        lines = hosts if kind == "list" else [plan_line(host, ["display-on"]) for host in hosts]
        path.write_bytes("".join(line + "\r\n" for line in lines).encode("utf-16-le"))
        result = fleet(*(["--plan", path] if kind == "plan" else [path, "display-on"]))
    assert (result.status, result.stdout) == (2, b"")
    assert result.stderr.decode().startswith(
        f"error: {path} line 1: holds a NUL character (UTF-16 without a byte-order mark?)\n")


def test_a_list_or_plan_from_standard_input(tmp_path):
    with Simulator(panels=2) as panels:
        listed = fleet("--json", "-", "write-line", "2", "listed",
                       stdin=f"{panels.hosts[0]}\r\n".encode())
        planned = fleet("--json", "--plan", "-",
                        stdin=(plan_line(panels.hosts[1], ["write-line", "2", "planned"])
                               + "\n").encode())
        unreadable = fleet("--plan", "-",
                           stdin=(plan_line(panels.hosts[1], ["display-off"]) + "\n{\n").encode())
        panels.stop()
    assert (listed.status, listed.events) == (0, [summary(1, 1, 0)])
    assert (planned.status, planned.events) == (0, [summary(1, 1, 0)])
    assert [panel["lines"] for panel in results(planned)] == [[1]]
    assert panels.state(panels.hosts[0])[1:] == ['  variable   2 = "listed"']
    assert panels.state(panels.hosts[1])[1:] == ['  variable   2 = "planned"']
    assert unreadable.status == 2
    assert unreadable.stderr.decode().replace("\r\n", "\n").startswith(
        "error: standard input line 2: not JSON at column 2: ")


# ---- An interrupted run ------------------------------------------------------------------------

class Watched:
    """lumenfleet running in the background (behind `prefix`), its results read as they come."""

    def __init__(self, *args, prefix: list[str] = ()):
        self.process = subprocess.Popen([*prefix, *FLEET, *map(str, args)],
                                        stdin=subprocess.DEVNULL,
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                        env=environment())
        self.lines: list[bytes] = []
        self._stderr = b""
        self._readers = [threading.Thread(target=self._read_lines, daemon=True),
                         threading.Thread(target=self._read_stderr, daemon=True)]
        for reader in self._readers:
            reader.start()

    def _read_lines(self):
        for line in self.process.stdout:
            self.lines.append(line)

    def _read_stderr(self):
        self._stderr = self.process.stderr.read()

    def wait_until(self, condition, within: float = 30):
        deadline = time.monotonic() + within
        while not condition():
            assert self.process.poll() is None, "lumenfleet ended early"
            assert time.monotonic() < deadline, "timed out waiting"
            time.sleep(0.02)

    def end(self, within: float = 30) -> Run:
        status = self.process.wait(timeout=within)
        for reader in self._readers:
            reader.join(timeout=10)
        return Run(status, b"".join(self.lines), self._stderr, TARGET)


@pytest.mark.parametrize("signal_number", [
    pytest.param(signal.SIGINT, id="SIGINT"),
    pytest.param(signal.SIGTERM, id="SIGTERM", marks=pytest.mark.skipif(
        WINDOWS, reason="Windows programs have no SIGTERM: Wine ends them")),
])
def test_an_interrupted_run_reports_every_panel_and_cuts_no_frame(signal_number, tmp_path):
    command = ["write-lines", "a", "b"]
    with Simulator(panels=2) as fast, Simulator("--delay", "3000", panels=4) as slow, \
            ServingPanel(delay=3) as serving:
        hosts = [*fast.hosts, serving.host, *slow.hosts]
        # Three at once: the fast panels and the suite's; then the first two slow panels, as the
        # fast ones are done; the last two wait their turn.
        watched = Watched("--json", "--jobs", "3", write_list(tmp_path / "panels.txt", *hosts),
                          *command)
        watched.wait_until(lambda: len(watched.lines) == 2 and serving.requests)
        # The slow panels that took the fast ones' places have sent their first frames too.
        time.sleep(1.0 if EMULATED else 0.5)
        watched.process.send_signal(signal_number)
        result = watched.end()
        fast.stop()
        slow.stop()
    assert result.status == 1
    found = by_host(result)
    assert sorted(found) == sorted(hosts)
    in_flight, waiting = [serving.host, *slow.hosts[:2]], slow.hosts[2:]
    for host in fast.hosts:
        assert (found[host]["outcome"], found[host]["sent"]) == ("acknowledged", 2)
    # Those under way end after the verdict on the frame they had sent; the others never start.
    for host in in_flight:
        assert {key: found[host][key] for key in ("outcome", "message", "sent", "acknowledged")} \
            == {"outcome": "interrupted", "message": "interrupted after 1 of its frames",
                "sent": 1, "acknowledged": 1}, host
    for host in waiting:
        assert {key: found[host][key] for key in ("address", "outcome", "message", "sent")} == \
            {"address": host, "outcome": "not-started",
             "message": "not started: the run was interrupted", "sent": 0}, host
    for host in hosts:
        [one_run] = found[host]["runs"]
        assert (one_run["status"], one_run["outcome"]) == \
            (found[host]["status"], found[host]["outcome"]), host
    *failures, last = result.events
    assert sorted(failures) == sorted(("ERROR", f"{host}: interrupted after 1 of its frames")
                                      for host in in_flight)
    assert last == summary(7, 2, 3, 2)
    # Every byte that went out was part of a whole frame that was answered.
    [served] = serving.connections
    assert served.received == write_variable(1, "a")
    for host in slow.hosts[:2]:
        [explained] = slow.explained(host)
        assert explained.startswith('write-variable 0x68, parameter 0x0101: variable 1 = "a"; ')
        assert explained.endswith("; reply ACK 0x08 after 3000 ms (--delay)")
    assert slow.requests_seen() == 2
    assert slow.lines[-1] == "no request reached the other 2 panels"


@NOT_UNDER_WINE
def test_an_interrupt_between_two_lines_of_a_host_leaves_the_second_unsent(tmp_path):
    with ServingPanel(delay=1.5) as serving:
        plan = write_plan(tmp_path / "plan.jsonl", (serving.host, ["display-on"]),
                          (serving.host, ["display-off"]))
        watched = Watched("--json", "--plan", plan)
        watched.wait_until(lambda: serving.requests)
        watched.process.send_signal(signal.SIGINT)
        result = watched.end()
    # The first line's run got its verdict on its one frame; the second's never started.
    assert result.status == 1
    [panel] = results(result)
    assert {key: panel[key] for key in ("lines", "outcome", "sent", "acknowledged")} == \
        {"lines": [1, 2], "outcome": "not-started", "sent": 1, "acknowledged": 1}
    assert [(run["line"], run["status"], run["outcome"]) for run in panel["runs"]] == \
        [(1, 0, "acknowledged"), (2, 1, "not-started")]
    assert result.events == [summary(1, 0, 0, 1)]
    assert [served.requests for served in serving.connections] == [[DISPLAY_ON]]


# ---- A slot is a connection in progress; names wait for their name server alone ---------------

@NOT_UNDER_WINE
def test_runs_waiting_for_a_busy_panel_hold_no_slot(tmp_path):
    held = threading.Event()
    with ServingPanel(hold=held) as busy, Simulator(panels=10) as healthy:
        listed = write_list(tmp_path / "panels.txt", *[busy.host] * 3, *healthy.hosts)
        watched = Watched("--json", "--jobs", "2", listed, "display-on")
        try:
            # The busy panel holds its first run's answer: the others go through the other slot.
            watched.wait_until(lambda: len(watched.lines) == 10)
            assert len(busy.requests) == 1
        finally:
            held.set()
        result = watched.end()
        healthy.stop()
    assert (result.status, result.events) == (0, [summary(11, 11, 0)])
    assert sorted(panel["host"] for panel in results(result)[:10]) == sorted(healthy.hosts)
    assert (len(busy.connections), busy.most_waiting) == (3, 1)


# An emulator's own files count against a limit of the process's, and Windows sets none.
UNDER_A_LIMIT = pytest.mark.skipif(WINDOWS or EMULATED,
                                   reason="an open-file limit of the program's own, natively")


@UNDER_A_LIMIT
@pytest.mark.parametrize("limit, runs", [(100, "fewer"), (20, "fewer"), (5, "none")])
def test_connections_at_once_are_fitted_to_the_open_file_limit(limit, runs, tmp_path):
    with Simulator(panels=1000) as panels:
        listed = write_list(tmp_path / "panels.txt", *panels.hosts)
        done = subprocess.run(["prlimit", f"--nofile={limit}:{limit}", *FLEET, "--json", listed,
                               "display-on"], stdin=subprocess.DEVNULL, capture_output=True,
                              env=environment(), timeout=120)
        panels.stop()
    result = Run(done.returncode, done.stdout, done.stderr, TARGET)
    [(level, message), *rest] = result.events
    if runs == "none":
        # Before any panel is contacted.
        assert (result.status, result.stdout, level, rest) == (1, b"", "ERROR", [])
        assert re.fullmatch(rf"the open-file limit of {limit} leaves no room for a connection: "
                            r"\d+ files are open, and at least \d+ are needed", message), message
        assert panels.requests_seen() == 0
        return
    fitted = re.fullmatch(rf"the open-file limit of {limit} leaves room for (\d+) of the 100 "
                          r"connections at once: running \1 at a time", message)
    assert level == "WARN" and fitted and 1 <= int(fitted[1]) < 100, message
    assert (result.status, rest) == (0, [summary(1000, 1000, 0)])
    assert sorted(by_host(result)) == sorted(panels.hosts)


@UNDER_A_LIMIT
@pytest.mark.skipif(SANITIZED, reason="the sanitizers' runtime opens descriptors of its own to "
                    "check memory, and fails its checks when none is free")
def test_a_connection_that_finds_no_descriptor_free_waits_for_one(tmp_path):
    with Simulator("--delay", "300", panels=120) as panels:
        watched = Watched("--json", "--jobs", "60",
                          write_list(tmp_path / "panels.txt", *panels.hosts), "display-on")
        # Once sixty connections are open, the limit falls below the descriptors they hold: as
        # those above it close, the next connections find no descriptor below it free until
        # those beneath it close in turn.
        descriptors = f"/proc/{watched.process.pid}/fd"
        watched.wait_until(lambda: len(os.listdir(descriptors)) >= 60)
        resource.prlimit(watched.process.pid, resource.RLIMIT_NOFILE,
                         (40, resource.prlimit(watched.process.pid, resource.RLIMIT_NOFILE)[1]))
        result = watched.end()
        panels.stop()
    [(level, message), final] = result.events
    assert level == "WARN" and re.fullmatch(
        r"no descriptor free for a connection \(.+\) with \d+ open: the others wait for one to "
        r"close", message), message
    assert (result.status, final) == (0, summary(120, 120, 0))
    assert sorted(by_host(result)) == sorted(panels.hosts)


NEEDS_A_NAME_SERVER = pytest.mark.skipif(
    WINDOWS or not can_serve_names(),
    reason="a name server of the suite's own needs root and namespaces; under Wine the program's "
           "sockets are made by Wine's server, outside them")


@NEEDS_A_NAME_SERVER
def test_numeric_panels_wait_for_no_name_server(tmp_path):
    with private_name_server(tmp_path) as names, \
            simulator.Simulator([*names.prefix, *simulator_command()], panels=140) as panels:
        numeric, named = panels.hosts[:100], panels.hosts[100:]
        named = [f"panel-{i}.test:{host.rsplit(':', 1)[1]}" for i, host in enumerate(named)]
        watched = Watched("--json", write_list(tmp_path / "panels.txt", *named, *numeric),
                          "display-on", prefix=names.prefix)
        # Every numeric panel is written while each name waits for its answer, as many names at
        # once as there are lookups.
        watched.wait_until(lambda: len(watched.lines) == 100 and len(set(names.queries)) == 32)
        early = [json.loads(line) for line in watched.lines]
        names.release()
        result = watched.end()
        panels.stop()
    assert sorted(panel["host"] for panel in early) == sorted(numeric)
    assert all(panel["outcome"] == "acknowledged" for panel in early)
    assert (result.status, result.events) == (0, [summary(140, 140, 0)])
    assert sorted(by_host(result)) == sorted(named + numeric)
    assert set(names.queries) == {host.split(":")[0] for host in named}


@NEEDS_A_NAME_SERVER
def test_an_interrupt_abandons_the_lookups_that_wait(tmp_path):
    with private_name_server(tmp_path) as names:
        hosts = [f"panel-{i}.test:7210" for i in range(60)]
        watched = Watched("--json", write_list(tmp_path / "panels.txt", *hosts), "display-on",
                          prefix=names.prefix)
        watched.wait_until(lambda: len(set(names.queries)) == 32)
        watched.process.send_signal(signal.SIGINT)
        # A hang check: the name server holds its answers for far longer than this.
        result = watched.end(within=10)
    assert (result.status, result.events) == (1, [summary(60, 0, 0, 60)])
    found = by_host(result)
    assert sorted(found) == sorted(hosts)
    assert all((panel["address"], panel["outcome"]) == (None, "not-started")
               for panel in found.values())


def signal_taken(process: subprocess.Popen, number: int) -> bool:
    """True once signal `number` no longer waits for `process`, or the process has ended."""
    try:
        with open(f"/proc/{process.pid}/status") as status:
            pending = re.findall(r"^(?:SigPnd|ShdPnd):\s*([0-9a-f]+)$", status.read(), re.M)
    except OSError:
        pending = []
    return process.poll() is not None or \
        not any(int(mask, 16) >> (number - 1) & 1 for mask in pending)


def test_a_signal_while_the_results_are_written_loses_none(tmp_path):
    with Simulator(panels=500) as panels, tempfile.TemporaryFile() as errors:
        process = subprocess.Popen([*FLEET, "--json", write_list(tmp_path / "panels.txt",
                                                                  *panels.hosts), "display-on"],
                                   stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                   stderr=errors, env=environment())
        # Every panel has its answer, and the results are more than the unread pipe holds.
        deadline = time.monotonic() + 60
        while panels.requests_seen() < 500:
            assert process.poll() is None and time.monotonic() < deadline
            time.sleep(0.02)
        process.send_signal(signal.SIGINT)
        while not signal_taken(process, signal.SIGINT):
            assert time.monotonic() < deadline
            time.sleep(0.01)
        stdout, _ = process.communicate(timeout=60)
        errors.seek(0)
        result = Run(process.returncode, stdout, errors.read(), TARGET)
        panels.stop()
    assert (result.status, result.events) == (0, [summary(500, 500, 0)])
    assert sorted(by_host(result)) == sorted(panels.hosts)


# ---- lumenfleet's own command line --------------------------------------------------------------

@NOT_UNDER_WINE
@pytest.mark.parametrize("args, first_line", [
    (["-j", "0", "{list}", "display-on"],
     "error: invalid value '0' for '--jobs <N>': 0 is not in 1..=1000"),
    (["--jobs", "-1", "{list}", "display-on"],
     "error: invalid value '-1' for '--jobs <N>': -1 is not in 1..=1000"),
    (["--jobs", "99999999999999999999", "{list}", "display-on"],
     "error: invalid value '99999999999999999999' for '--jobs <N>': 99999999999999999999 is not "
     "in 1..=1000"),
    (["--jobs", "1001", "{list}", "display-on"],
     "error: invalid value '1001' for '--jobs <N>': 1001 is not in 1..=1000"),
    (["--plan", "{plan}", "{list}", "display-on"],
     "error: the argument '--plan <FILE>' cannot be used with '<PANELS>'"),
    (["{list}"], "error: the following required arguments were not provided:"),
    (["--bogus", "{list}", "display-on"], "error: unexpected argument '--bogus' found"),
    (["{missing}", "display-on"],
     "error: cannot read {missing}: No such file or directory (os error 2)"),
    (["--plan", "{missing}"],
     "error: cannot read {missing}: No such file or directory (os error 2)"),
    (["{folder}", "display-on"], "error: cannot read {folder}: Is a directory (os error 21)"),
], ids=["no-jobs", "negative-jobs", "jobs-past-any-integer", "too-many-jobs", "plan-and-list",
        "no-command", "unknown-option", "missing-list", "missing-plan", "list-is-a-folder"])
def test_usage_errors_contact_no_panel(args, first_line, tmp_path):
    with untouched_panels() as hosts:
        paths = {"list": write_list(tmp_path / "panels.txt", *hosts),
                 "plan": write_plan(tmp_path / "plan.jsonl", *[(h, ["display-on"]) for h in hosts]),
                 "missing": tmp_path / "missing", "folder": tmp_path}
        result = fleet(*[arg.format(**paths) for arg in args])
    assert (result.status, result.stdout) == (2, b"")
    assert result.stderr.decode().split("\n")[0] == first_line.format(**paths)
