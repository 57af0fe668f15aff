"""lumenctl against lumenpanel, the panel simulator, in its normal and its fault modes."""

import signal
import socket
import subprocess

import pytest

from harness import run, simulator_command
from fake_panel import frame, reply


class Simulator:
    """lumenpanel on a free loopback port, stopped with SIGTERM; `lines` is what it printed."""

    def __init__(self, *options: str):
        self.process = subprocess.Popen(
            [*simulator_command(), "--listen", "127.0.0.1:0", *options],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, encoding="utf-8")
        first = self.process.stdout.readline()
        assert first.startswith("listening on 127.0.0.1:"), first
        self.host = first.split()[-1]
        self.lines: list[str] = []

    def stop(self) -> list[str]:
        self.process.send_signal(signal.SIGTERM)
        out, _ = self.process.communicate(timeout=10)
        assert self.process.returncode == 0
        self.lines = out.splitlines()
        return self.lines

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()


def test_every_command_reaches_the_simulated_panel():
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
        lines = panel.stop()
    assert lines == [
        'variable 7 = "Hello"',
        'variable 1 = "P\u0159\u00edli\u0161 \u017elu\u0165ou\u010dk\u00fd"',
        'variable 2 = "Za\u017c\u00f3\u0142\u0107 g\u0119\u015bl\u0105"',
        'variable 1 = ""',
        'variable 2 = ""',
        'variable 3 = ""',
        'variable 3 = "say \\"hi\\""',
        "brightness 40%",
        "display off",
        "display on",
        "panel state: display on, brightness 40%",
        '  variable   1 = ""',
        '  variable   2 = ""',
        '  variable   3 = "say \\"hi\\""',
        '  variable   7 = "Hello"',
    ]


def test_refusing_panel():
    with Simulator("--reply-command", "21") as panel:
        result = run("--host", panel.host, "display-off")
        lines = panel.stop()
    assert result.status == 1
    assert result.events == [("ERROR", "display off: panel returned command 0x15 (expected ACK 0x08)")]
    assert lines[0] == "display off (answered 0x15)"
    assert lines[1] == "panel state: display on, brightness not set"


def test_silent_panel():
    with Simulator("--silent") as panel:
        result = run("--host", panel.host, "set-brightness", "5")
        lines = panel.stop()
    assert result.status == 1
    assert result.events == [("ERROR", "brightness: no response from panel (timeout)")]
    assert lines[0] == "brightness 5% (no answer)"


def test_panel_that_closes_after_one_request():
    with Simulator("--close-after", "1") as panel:
        result = run("--host", panel.host, "write-lines", "a", "b", "c")
        lines = panel.stop()
    assert result.status == 1
    [(level, message)] = result.events
    assert level == "ERROR"
    assert message.startswith(("variable 2: no response from panel", "variable 2: read failed",
                               "variable 2: send failed"))
    assert lines[:2] == ['variable 1 = "a"', "closing the connection after 1 requests"]


def test_corrupted_frames_are_reported_and_the_panel_keeps_serving():
    good_body = bytes([0x80, 0xA0, 0, 0, 4, 0xFF, 0, 0xFE, 1])
    bad_checksum = frame(bytes([0x01]) + good_body + b"\x03\x23")
    bad_length = frame(bytes([0x01, 0x80, 0xA0, 0, 0, 5, 0xFF, 0, 0xFE, 1, 0x03, 0x23]))
    with Simulator() as panel:
        host, port = panel.host.rsplit(":", 1)
        with socket.create_connection((host, int(port)), timeout=5) as conn:
            for corrupted in (bad_checksum, bad_length, b"\xc0\xc1"):
                conn.sendall(corrupted)
                assert conn.recv(64) == reply(0x15)
        result = run("--host", panel.host, "display-on")
        lines = panel.stop()
    assert result.status == 0
    assert lines[0] == ("invalid frame (checksum 0x0323 but the body sums to 0x0322): "
                        "C0 01 80 A0 00 00 04 FF 00 FE 01 03 23 C1 (answered 0x15)")
    assert lines[1].startswith("invalid frame (data length byte 5 but 4 data bytes): ")
    assert lines[2] == "invalid frame (no complete frame): C0 C1 (answered 0x15)"
    assert lines[3] == "display on"


@pytest.mark.parametrize("args", [["--reply-command", "256"], ["--bogus"]])
def test_simulator_usage_errors(args):
    done = subprocess.run([*simulator_command(), *args], capture_output=True, text=True)
    assert done.returncode == 2
    assert done.stderr.startswith("error: ")
