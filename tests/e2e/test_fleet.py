"""lumenfleet: lumenctl's commands on many panels from one process. Each panel is given what
lumenctl would send it and judged as lumenctl judges it; lists and plans are read as people and
programs write them; a command that cannot run ends the run before any panel is contacted; and an
interrupted run still reports every panel."""

import json
import re
import signal
import socket
import subprocess
import threading
import time
from concurrent.futures import ThreadPoolExecutor
from contextlib import ExitStack, contextmanager
from dataclasses import dataclass, field

import pytest

import programs
import simulator
from fake_panel import (Ack, Close, FakePanel, Reset, Send, ServingPanel, Unaccepting,
                        unused_port)
from frames import ACK, decode, reply, wrap, write_variable
from harness import (EMULATED, START_MARGIN, WINDOWS, Run, environment, os_error, run,
                     simulator_command)

FLEET = programs.sibling_command(programs.lumenctl_command(), "lumenfleet")
# The connect and receive time-outs, and what a process needs beyond them to end.
TIMEOUT = 5.0
EXIT_MARGIN = 0.5
# The Wine pass runs the main cases alone, to stay short.
NOT_UNDER_WINE = pytest.mark.skipif(WINDOWS, reason="the Wine pass runs the main cases only")
# Cases that wait out a time-out of five seconds.
SLOW = pytest.mark.slow

# An explained request of the simulator: the time of day, the panel's address, what happened.
EXPLAINED = re.compile(r"^\d\d:\d\d:\d\d\.\d{3} (?P<panel>\S+) (?P<what>.*)$")


def fleet(*args, stdin: bytes | None = None, log: str | None = None) -> Run:
    """Runs lumenfleet with `args`, `stdin` on its standard input."""
    done = subprocess.run([*FLEET, *map(str, args)], input=stdin,
                          stdin=subprocess.DEVNULL if stdin is None else None,
                          capture_output=True, env=environment(log), timeout=120)
    return Run(done.returncode, done.stdout, done.stderr)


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


def write_list(path, *hosts: str, encoding: str = "utf-8", end: str = "\n"):
    path.write_bytes("".join(host + end for host in hosts).encode(encoding))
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
        start = lines.index(next(line for line in lines if line.startswith(f"panel {host}: ")))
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
    # Scripted replies.
    "refusal-with-a-wrong-checksum": Case(Scripted(Send(BAD_CHECKSUM_REFUSAL)), ["display-on"],
                                          "refused", 1, 0,
                                          r"display on: panel returned command 0x15 "
                                          r"\(expected ACK 0x08\)", marks=[NOT_UNDER_WINE]),
    "refused-on-the-second-frame": Case(Scripted(Ack(), Send(reply(0x05))), TWO_TEXTS, "refused",
                                        2, 1, r"variable 2: panel returned command 0x05 "
                                              r"\(expected ACK 0x08\)", marks=[NOT_UNDER_WINE]),
    "reply-in-pieces": Case(Scripted(Send(ACK[:2], ACK[2:7], ACK[7:])), TWO_TEXTS,
                            "acknowledged", 2, 2, marks=[NOT_UNDER_WINE]),
    "reply-ending-at-the-64-kib-bound": Case(Scripted(Send(b"\0" * (65536 - len(ACK)) + ACK)),
                                             ["display-on"], "acknowledged", 1, 1,
                                             marks=[NOT_UNDER_WINE]),
    # The first 64 KiB hold no end delimiter: reading stops there, before the acknowledgement.
    "reply-without-an-end-within-64-kib": Case(Scripted(Send(b"\0" * (65537 - len(ACK)) + ACK)),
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
        # What lumenctl logs, its warnings placed by the plan's line and its error by the panel.
        said = [(level, f"{played.host}: {text}" if level == "ERROR" else where + text)
                for level, text in lumenctl.events]
        if message is not None and alone.address != played.address:
            # A behaviour of its own for each run, on a port of its own.
            said = [(level, text.replace(alone.address, played.address)) for level, text in said]
        assert result.events == said + [summary(1, int(acknowledged), int(not acknowledged))], mode
        assert result.status == lumenctl.status, mode
        [panel] = results(result)
        seconds = panel.pop("seconds")
        message_here = said[-1][1].removeprefix(f"{played.host}: ") if message else None
        expected = {"host": played.host, "address": played.address,
                    "status": lumenctl.status, "outcome": case.outcome, "message": message_here,
                    "sent": case.sent, "acknowledged": case.acknowledged}
        if mode == "plan":
            expected = {"host": played.host, "lines": [1], **expected}
        assert panel == expected, mode
        assert list(panel) == list(expected), mode  # the keys in their order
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
], ids=["dash-dash", "last-variable", "longest-text", "255-texts", "code-page", "clear-lines",
        "brightness-0", "brightness-100", "display-off", "index-0", "index-256",
        "brightness-101", "unknown-subcommand", "no-texts", "fleet-option-in-the-command",
        "jobs-in-the-command", "256-texts", "escaped-parameter", "text-too-long",
        "warnings-then-too-long"])
def test_commands_are_read_and_checked_as_lumenctl_reads_and_checks_them(command, tmp_path):
    with Simulator(panels=2) as panels:
        alone, fleet_panel = panels.hosts
        lumenctl = run("--host", alone, *command)
        result = fleet(write_list(tmp_path / "panels.txt", fleet_panel), *command)
        panels.stop()
    assert result.status == lumenctl.status
    if lumenctl.status == 2:
        # lumenctl's usage error, word for word; no panel contacted.
        assert (result.stdout, result.stderr) == (b"", lumenctl.stderr)
    elif lumenctl.status == 1 and not lumenctl.stdout:
        # Refused whatever the panel: lumenctl's warnings and error; no panel contacted.
        assert lumenctl.events[-1][0] == "ERROR"
        assert (result.stdout, result.events) == (b"", lumenctl.events)
    else:
        assert (lumenctl.status, lumenctl.stdout) == (0, b"OK\n")
        assert result.events == lumenctl.events + [summary(1, 1, 0)]
    # The panel lumenfleet wrote got what lumenctl's got.
    assert panels.explained(fleet_panel) == panels.explained(alone)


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
    assert sorted(failures) == sorted(("ERROR", f"{host}: {found[host]['message']}")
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
    assert panels.requests_seen() == 0 and panels.lines[-1] == "no request reached the other 4 panels"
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
        assert result.stderr.decode().startswith(f"error: {where}{own_message}\n")
    elif status == 2:
        assert lumenctl.status == 2
        assert result.stderr == f"error: {where}".encode() + lumenctl.stderr.removeprefix(b"error: ")
    else:
        # lumenctl tries the host first; the run is refused before that in lumenfleet.
        assert lumenctl.status == 1
        refused = run("--host", hosts[0], *command)
        assert refused.status == 1 and refused.events[-1][0] == "ERROR"
        assert result.events == [(level, where + text) for level, text in refused.events]


@NOT_UNDER_WINE
@pytest.mark.parametrize("kind, line, message", [
    ("list", b"127.0.0.1:\xff", "not valid UTF-8 text"),
    ("list", b"1\x002\x007\x00.\x00", "holds a NUL character (UTF-16 without a byte-order mark?)"),
    ("plan", b"not json", "not JSON at column 2: syntax error while parsing value - invalid "
                          "literal; last read: 'no'"),
    ("plan", b'{"host": "127.0.0.1:1", "command": ["display-on"], "jobs": 1}',
     'unknown key "jobs"'),
], ids=["list-invalid-utf-8", "list-nul", "plan-not-json", "plan-unknown-key"])
def test_a_line_that_cannot_be_read_ends_the_run_naming_its_line(kind, line, message, tmp_path):
    with untouched_panels() as hosts:
        if kind == "list":
            lines = [host.encode() for host in hosts * 250]
            lines[2] = line
            path = tmp_path / "panels.txt"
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
