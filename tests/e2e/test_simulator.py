"""lumenctl against lumenpanel, the panel simulator, in its normal and its fault modes."""

import re
import resource
import shlex
import signal
import socket
import subprocess
import time
import urllib.request
from contextlib import ExitStack

import pytest

import simulator
from frames import request, reply, wrap, write_variable
from harness import WINDOWS, on_a_terminal, run, simulator_command
from programs import is_sanitized

# An explained request: the time of day, the panel's address, then what happened.
EVENT = re.compile(r"^\d\d:\d\d:\d\d\.\d{3} (?P<panel>\S+) (?P<what>.*)$")


class Simulator(simulator.Simulator):
    """The suite's simulator on free loopback ports, each checked to be on 127.0.0.1."""

    def __init__(self, *options: str, listen: str = "127.0.0.1:0", panels: int = 1):
        super().__init__(simulator_command(), *options, listen=listen, panels=panels)
        assert all(host.startswith("127.0.0.1:") for host in self.hosts), self.hosts

    def events(self) -> list[str]:
        """What each explained line says, without its time; the panel's address is checked to
        be the first panel's."""
        matches = [EVENT.match(line) for line in self.lines]
        assert all(m["panel"] == self.host for m in matches if m)
        return [m["what"] for m in matches if m]


ACK = "reply ACK 0x08"


def explained_write(variable: int, text: str, shown: str | None = None) -> str:
    """The explanation of an acknowledged write of `text`, shown as `shown` when quoting
    changes it."""
    raw = write_variable(variable, text)
    assert 0x1B not in raw  # no escape pairs to mark in these
    marked = f"{raw[:-3].hex(' ').upper()} [{raw[-3:-1].hex(' ').upper()}] C1"
    return (f"write-variable 0x68, parameter 0x01{variable:02X}: variable {variable} = "
            f'"{shown or text}"; {marked}; checksum 0x{raw[-3:-1].hex().upper()} ok; {ACK}')


def test_every_command_reaches_the_simulated_panel_and_is_explained():
    with Simulator() as panel:
        commands = [
            ["write-line", "7", "Hello"],
            ["write-lines", "P\u0159\u00edli\u0161 \u017elu\u0165ou\u010dk\u00fd", "Za\u017c\u00f3\u0142\u0107 g\u0119\u015bl\u0105"],
            ["clear-lines"],
            ["write-line", "3", 'say "hi"'],
            ["set-brightness", "40"],
            ["display-off"],
            ["display-on"],
        ]
        for args in commands:
            result = run("--host", panel.host, *args)
            assert (result.status, result.stdout) == (0, b"OK\n"), args
        panel.stop()
    assert panel.events() == [
        explained_write(7, "Hello"),
        explained_write(1, "P\u0159\u00edli\u0161 \u017elu\u0165ou\u010dk\u00fd"),
        explained_write(2, "Za\u017c\u00f3\u0142\u0107 g\u0119\u015bl\u0105"),
        explained_write(1, ""),
        explained_write(2, ""),
        explained_write(3, ""),
        explained_write(3, 'say "hi"', shown='say \\"hi\\"'),
        "brightness 0xC0, parameter 0x0000: brightness 40%; C0 01 80 (1B E0) 00 00 02 28 01 "
        "[01 6B] C1; checksum 0x016B ok; " + ACK,
        "display 0xA0, parameter 0x0000: display off; C0 01 80 A0 00 00 04 FF 00 FE 00 [03 21] C1; "
        "checksum 0x0321 ok; " + ACK,
        "display 0xA0, parameter 0x0000: display on; C0 01 80 A0 00 00 04 FF 00 FE 01 [03 22] C1; "
        "checksum 0x0322 ok; " + ACK,
    ]
    assert panel.lines[-5:] == [
        f"panel {panel.host}: display on, brightness 40%, 10 requests",
        '  variable   1 = ""',
        '  variable   2 = ""',
        '  variable   3 = "say \\"hi\\""',
        '  variable   7 = "Hello"',
    ]


def test_refusing_panel():
    with Simulator("--reply-command", "21") as panel:
        result = run("--host", panel.host, "display-off")
        panel.stop()
    assert result.status == 1
    assert result.events == [("ERROR", "display off: panel returned command 0x15 (expected ACK 0x08)")]
    [event] = panel.events()
    assert event.startswith("display 0xA0, parameter 0x0000: display off; ")
    assert event.endswith("; reply refusal 0x15 (--reply-command)")
    assert panel.lines[-2] == f"panel {panel.host}: display on, brightness not set, 1 request"


def test_silent_panel():
    with Simulator("--silent") as panel:
        result = run("--host", panel.host, "set-brightness", "5")
        panel.stop()
    assert result.status == 1
    assert result.events == [("ERROR", "brightness: no response from panel (timeout)")]
    [event] = panel.events()
    assert event.startswith("brightness 0xC0, parameter 0x0000: brightness 5%; ")
    assert event.endswith("; reply none (--silent)")


@pytest.mark.parametrize("delay, status, error", [
    (300, 0, None),
    # Past lumenctl's 5-second time-out.
    (5500, 1, "display on: no response from panel (timeout)"),
])
def test_panel_that_answers_late(delay, status, error):
    with Simulator("--delay", str(delay)) as panel:
        began = time.monotonic()
        result = run("--host", panel.host, "display-on")
        took = time.monotonic() - began
        if error:
            time.sleep((delay + 300) / 1000 - took)  # the late answer is still explained
        panel.stop()
    assert result.status == status
    assert result.events == ([("ERROR", error)] if error else [])
    assert took >= min(delay, 5000) / 1000
    [event] = panel.events()
    assert event.endswith(f"; reply ACK 0x08 after {delay} ms (--delay)")


@pytest.mark.parametrize("mode, sent, status, events, words", [
    # The acknowledgement with its checksum's low byte changed: lumenctl judges a reply by its
    # command alone.
    ("--garble", wrap(bytes([0x01, 0x80, 0x08, 0, 0, 0, 0x00, 0x89])), 0, [],
     "reply ACK 0x08 with a wrong checksum (--garble)"),
    # No command at all: an invalid response, reported at once.
    ("--truncate", b"\xc0\x01\x80\xc1", 1, [("ERROR", "display off: invalid response frame")],
     "reply ACK 0x08 cut short to its lead bytes, C0 01 80 C1 (--truncate)"),
])
def test_a_broken_reply_is_judged_by_its_command(mode, sent, status, events, words):
    with Simulator(mode) as panel:
        host, port = panel.host.rsplit(":", 1)
        with socket.create_connection((host, int(port)), timeout=5) as conn:
            conn.sendall(request(0xA0, 0, bytes([0xFF, 0, 0xFE, 1])))
            answered = conn.recv(64)
        began = time.monotonic()
        result = run("--host", panel.host, "display-off")
        took = time.monotonic() - began
        panel.stop()
    assert answered == sent != reply(0x08)
    assert (result.status, result.events) == (status, events)
    assert result.stdout == (b"OK\n" if status == 0 else b"")
    assert took < 5  # never lumenctl's time-out
    assert all(e.endswith("; " + words) for e in panel.events())


def test_panel_that_closes_after_one_request():
    with Simulator("--close-after", "1") as panel:
        result = run("--host", panel.host, "write-lines", "a", "b", "c")
        panel.stop()
    assert result.status == 1
    [(level, message)] = result.events
    assert level == "ERROR"
    assert message.startswith(("variable 2: no response from panel", "variable 2: read failed",
                               "variable 2: send failed"))
    events = panel.events()
    assert events[0].startswith('write-variable 0x68, parameter 0x0101: variable 1 = "a"; ')
    assert events[1] == "closing the connection after 1 request (--close-after)"


def test_corrupted_frames_are_explained_and_the_panel_keeps_serving():
    good_body = bytes([0x80, 0xA0, 0, 0, 4, 0xFF, 0, 0xFE, 1])
    bad_checksum = wrap(bytes([0x01]) + good_body + b"\x03\x23")
    bad_length = wrap(bytes([0x01, 0x80, 0xA0, 0, 0, 5, 0xFF, 0, 0xFE, 1, 0x03, 0x23]))
    unknown = wrap(bytes([0x01, 0x80, 0x42, 0, 0x1B, 0, 0, 0xDD]))
    # Well formed, but the panel has no variable 0: refused like anything it cannot carry out.
    variable_zero = request(0x68, 0x0100, b"x\0")
    with Simulator() as panel:
        host, port = panel.host.rsplit(":", 1)
        with socket.create_connection((host, int(port)), timeout=5) as conn:
            for corrupted in (bad_checksum, bad_length, unknown, b"\xff\xc0\xc1", variable_zero):
                conn.sendall(corrupted)
                assert conn.recv(64) == reply(0x15)
        result = run("--host", panel.host, "display-on")
        panel.stop()
    assert result.status == 0
    assert panel.events() == [
        "display 0xA0, parameter 0x0000: invalid request (checksum 0x0323 but the body sums to "
        "0x0322); C0 01 80 A0 00 00 04 FF 00 FE 01 [03 23] C1; checksum 0x0323 wrong, the body "
        "sums to 0x0322; reply refusal 0x15",
        "display 0xA0, parameter 0x0000: invalid request (data length byte 5 but 4 data bytes); "
        "C0 01 80 A0 00 00 05 FF 00 FE 01 [03 23] C1; checksum 0x0323 ok; reply refusal 0x15",
        "command 0x42, parameter 0x001B: unknown command; C0 01 80 42 00 (1B 3B) 00 [00 DD] C1; "
        "checksum 0x00DD ok; reply refusal 0x15",
        "invalid frame (no complete frame); FF C0 C1; reply refusal 0x15",
        "write-variable 0x68, parameter 0x0100: no variable 0: the panel's variables are 1 to 255; "
        "C0 01 80 68 01 00 02 78 00 [01 63] C1; checksum 0x0163 ok; reply refusal 0x15",
        "display 0xA0, parameter 0x0000: display on; C0 01 80 A0 00 00 04 FF 00 FE 01 [03 22] C1; "
        "checksum 0x0322 ok; " + ACK,
    ]
    assert panel.lines[-2:] == [f"panel {panel.host}: display on, brightness not set, 1 request",
                                "  no variable written"]


@pytest.mark.parametrize("consecutive", [False, True])
def test_a_fleet_of_panels_each_with_its_own_state(consecutive):
    listen = f"127.0.0.1:{simulator.consecutive_free_ports(3)}" if consecutive else \
        "127.0.0.1:0"
    with Simulator("--close-after", "1", listen=listen, panels=3) as fleet:
        ports = [int(host.rsplit(":", 1)[1]) for host in fleet.hosts]
        for number, host in enumerate(fleet.hosts[:2], start=1):
            assert run("--host", host, "write-line", "1", f"panel {number}").status == 0
        fleet.stop()
    assert len(set(ports)) == 3
    if consecutive:
        first = int(listen.rsplit(":", 1)[1])
        assert ports == [first, first + 1, first + 2]
    explained = [EVENT.match(line) for line in fleet.lines if EVENT.match(line)]
    assert [(m["panel"], m["what"].split(";")[0]) for m in explained] == [
        (fleet.hosts[0], 'write-variable 0x68, parameter 0x0101: variable 1 = "panel 1"'),
        (fleet.hosts[0], "closing the connection after 1 request (--close-after)"),
        (fleet.hosts[1], 'write-variable 0x68, parameter 0x0101: variable 1 = "panel 2"'),
        (fleet.hosts[1], "closing the connection after 1 request (--close-after)"),
    ]
    assert fleet.lines[-5:] == [
        f"panel {fleet.hosts[0]}: display on, brightness not set, 1 request",
        '  variable   1 = "panel 1"',
        f"panel {fleet.hosts[1]}: display on, brightness not set, 1 request",
        '  variable   1 = "panel 2"',
        "no request reached the other 1 panel",
    ]


def test_a_fleet_may_end_at_the_last_port():
    with Simulator(listen="127.0.0.1:65533", panels=3) as fleet:
        assert fleet.hosts == ["127.0.0.1:65533", "127.0.0.1:65534", "127.0.0.1:65535"]
        assert run("--host", fleet.hosts[2], "display-off").status == 0


def test_an_ipv6_listener_prints_its_address_as_lumenctl_takes_it():
    with simulator.Simulator(simulator_command(), listen="[::1]:0", panels=2) as fleet:
        assert all(re.fullmatch(r"\[::1\]:\d+", host) for host in fleet.hosts), fleet.hosts
        result = run("--host", fleet.hosts[1], "display-off")
        fleet.stop()
    assert result.status == 0
    [explained] = [EVENT.match(line) for line in fleet.lines if EVENT.match(line)]
    assert explained["panel"] == fleet.hosts[1]
    assert fleet.lines[-3:-1] == [
        f"panel {fleet.hosts[1]}: display off, brightness not set, 1 request",
        "  no variable written"]


@pytest.mark.skipif(WINDOWS, reason="Wine gives the program its own console, not the terminal")
@pytest.mark.parametrize("listen, reached", [
    ("127.0.0.1:0", r"127\.0\.0\.1:\d+"),
    ("0.0.0.0:0", r"127\.0\.0\.1:\d+"),
    ("[::]:0", r'"\[::1\]:\d+"'),
])
def test_on_a_terminal_the_simulator_says_how_lumenctl_reaches_its_first_panel(listen, reached):
    command = [*simulator_command(), "--listen", listen, "--panels", "2"]
    with on_a_terminal(command, until=b"try: ") as (printed, _):
        lines = printed.decode().splitlines()
        listening = [line for line in lines if line.startswith("listening on ")]
        assert len(listening) == 2 and lines[-1].startswith("try: lumenctl --host "), lines
        shown_host = lines[-1].removeprefix("try: lumenctl --host ").split()[0]
        assert re.fullmatch(reached, shown_host), lines[-1]
        hint = shlex.split(lines[-1].removeprefix("try: "))
        assert hint[2].rsplit(":", 1)[1] == listening[0].rsplit(":", 1)[1]
        assert run(*hint[1:]).stdout == b"OK\n"
    # Output that goes elsewhere keeps only the lines that programs read.
    with Simulator() as fleet:
        assert not any(line.startswith("try:") for line in fleet.lines)


def test_explanation_lines_escape_backslashes_and_control_characters():
    # A text that would end its line and begin one that reads as another panel's.
    text = 'a\\b\x1f\x7f"q\n12:00:00.000 127.0.0.1:1 display on\r'
    shown = 'variable 1 = "a\\\\b\\x1f\\x7f\\"q\\x0a12:00:00.000 127.0.0.1:1 display on\\x0d"'
    with Simulator() as panel:
        host, port = panel.host.rsplit(":", 1)
        with socket.create_connection((host, int(port)), timeout=5) as conn:
            conn.sendall(write_variable(1, text))
            assert conn.recv(64) == reply(0x08)
        panel.stop()
    [event] = panel.events()
    assert event.startswith(f"write-variable 0x68, parameter 0x0101: {shown}; ")
    assert panel.lines[-1] == "  variable   1 = " + shown.removeprefix("variable 1 = ")


def test_junk_is_explained_by_its_first_bytes_and_a_count_of_the_rest():
    with Simulator() as panel:
        host, port = panel.host.rsplit(":", 1)
        with socket.create_connection((host, int(port)), timeout=5) as conn:
            # The most a request may take without an end delimiter: one request.
            conn.sendall(bytes(65536))
            assert conn.recv(64) == reply(0x15)
        panel.stop()
    assert panel.events() == ["invalid frame (no complete frame); " + " ".join(["00"] * 512) +
                              " and 65024 more bytes; reply refusal 0x15"]


def test_idle_connections_are_closed_once_owed_no_reply():
    with Simulator("--idle-timeout", "1", "--delay", "2000") as panel:
        host, port = panel.host.rsplit(":", 1)
        # The idle connection is idle from when the simulator accepts it, after `opened`.
        opened = time.monotonic()
        with socket.create_connection((host, int(port)), timeout=10) as idle, \
                socket.create_connection((host, int(port)), timeout=10) as waiting:
            began = time.monotonic()
            waiting.sendall(request(0xA0, 0, bytes([0xFF, 0, 0xFE, 1])))
            assert idle.recv(64) == b""
            idle_closed = time.monotonic() - opened
            # The request's answer is owed for its two seconds: the connection waits for it,
            # and is idle only from then on.
            assert waiting.recv(64) == reply(0x08)
            answered = time.monotonic() - began
            assert waiting.recv(64) == b""
            waiting_closed = time.monotonic() - began
        panel.stop()
    # The answer leaves no earlier than two seconds after `began`, so the connection is idle for
    # its second no earlier than three after. The time this test reads the answer comes later
    # than the simulator sent it, by however long the machine takes to wake the test up, so the
    # bound is set from the simulator's own times.
    assert 1 <= idle_closed < 2 <= answered <= waiting_closed
    assert waiting_closed >= 2 + 1
    assert panel.events().count("closing the connection after 1 s idle (--idle-timeout)") == 2


@pytest.mark.parametrize("lowered, idle, shed, view", [
    # More idle clients than the simulator's limit of 1024 leaves room for: beside its two
    # listeners it keeps 80 descriptors in reserve, closing the longest idle past that, and the
    # view answers too.
    (False, 1100, 1100 - (1024 - 2 - 80), True),
    # The limit lowered under a running simulator, which counted on more: its accepts then find no
    # descriptor left, and it sheds to accept.
    (True, 150, 1, False),
])
def test_idle_clients_past_the_descriptor_limit_stop_no_other_panel(lowered, idle, shed, view):
    if lowered and is_sanitized(simulator_command()):
        pytest.skip("the sanitizers' runtime needs a descriptor that an accept short of them "
                    "leaves none of")
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    if hard != resource.RLIM_INFINITY and hard < idle + 100:
        pytest.skip(f"this process may open only {hard} files")
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    limited = [] if lowered else ["prlimit", "--nofile=1024:1024"]
    try:
        with simulator.Simulator([*limited, *simulator_command()], panels=2,
                                 web="127.0.0.1:0") as fleet, ExitStack() as clients:
            if lowered:
                subprocess.run(["prlimit", f"--pid={fleet.process.pid}", "--nofile=100:100"],
                               check=True)
            host, port = fleet.hosts[0].rsplit(":", 1)
            for _ in range(idle):
                clients.enter_context(socket.create_connection((host, int(port)), timeout=10))
            deadline = time.monotonic() + 30
            while fleet.printed.count("to free a descriptor for a new one") < shed:
                assert time.monotonic() < deadline, fleet.printed[-2000:]
                time.sleep(0.05)
            result = run("--host", fleet.hosts[1], "write-line", "1", "still served")
            if view:
                with urllib.request.urlopen(fleet.url, timeout=10) as page:
                    assert page.status == 200
        assert (result.status, result.stdout, result.stderr) == (0, b"OK\n", b"")
        assert fleet.lines[-3:-1] == [f"panel {fleet.hosts[1]}: display on, brightness not set, "
                                      "1 request", '  variable   1 = "still served"']
    finally:
        resource.setrlimit(resource.RLIMIT_NOFILE, (soft, hard))


@pytest.mark.parametrize("listen, panels, warning", [
    ("0.0.0.0:0", 1, r"the panel at 0\.0\.0\.0:\d+ is open beyond loopback: anyone on that "
                     r"network can write to it"),
    ("[::]:0", 2, r"the 2 panels from \[::\]:\d+ are open beyond loopback: anyone on that "
                  r"network can write to them"),
    ("127.0.0.1:0", 2, None),
    ("[::1]:0", 1, None),
])
def test_panels_beyond_loopback_are_warned_about(listen, panels, warning):
    with simulator.Simulator(simulator_command(), listen=listen, panels=panels) as fleet:
        fleet.stop()
    if warning:
        assert re.fullmatch(f"lumenpanel: warning: {warning}\n", fleet.errors), fleet.errors
        assert fleet.hosts[0] in fleet.errors
    else:
        assert fleet.errors == ""


def test_a_fleet_past_the_last_port_is_refused():
    done = subprocess.run([*simulator_command(), "--listen", "127.0.0.1:65535", "--panels", "2"],
                          capture_output=True, text=True, timeout=30)
    assert done.returncode == 1
    assert done.stderr == "lumenpanel: 2 panels from port 65535 would pass port 65535\n"


@pytest.mark.parametrize("args", [["--reply-command", "256"], ["--bogus"], ["--panels", "0"],
                                  ["--panels", "1001"], ["--delay", "-1"]])
def test_simulator_usage_errors(args):
    done = subprocess.run([*simulator_command(), *args], capture_output=True, text=True)
    assert done.returncode == 2
    assert done.stderr.startswith("error: ")


def test_standard_output_that_nobody_reads_stalls_no_panel():
    # A reader that takes the listening lines and then stops reading, as `lumenpanel | less` or a
    # harness that waits for those lines alone.
    process = subprocess.Popen([*simulator_command(), "--listen", "127.0.0.1:0", "--panels", "2"],
                               stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL)
    try:
        hosts = [process.stdout.readline().decode().removeprefix("listening on ").strip()
                 for _ in range(2)]
        host, port = hosts[0].rsplit(":", 1)
        # Explanation lines of a kilobyte and more, many times what a pipe and the queue hold:
        # each request is answered at once all the same.
        frame = write_variable(9, "x" * 250)
        with socket.create_connection((host, int(port)), timeout=5) as conn:
            for _ in range(2000):
                conn.sendall(frame)
                assert conn.recv(64) == reply(0x08)
        assert run("--host", hosts[1], "display-off").status == 0
        process.send_signal(signal.SIGTERM)
        rest = process.stdout.read().decode()
        process.wait(timeout=20)
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()
    # Read again, the output says how many lines gave way, then carries on to the end.
    dropped = re.findall(r"^lumenpanel: (\d+) lines dropped: standard output was not read in "
                         r"time$", rest, re.M)
    assert len(dropped) == 1 and int(dropped[0]) > 0, rest[-2000:]
    assert rest.endswith(f"panel {hosts[1]}: display off, brightness not set, 1 request\n"
                         "  no variable written\n")
    assert process.returncode == 0
