"""The scheduler recipes as the package installs them, with the package's programs: the systemd
units pass systemd-analyze and fire every minute, and the command of each recipe, pointed at a
simulator on loopback in place of its documentation address, writes the panel; the parallel
script drives several panels and reports each one that fails."""

import os
import re
import shlex
import subprocess
from pathlib import Path

import pytest

from conftest import EMULATOR, Simulator

pytestmark = pytest.mark.skipif(bool(EMULATOR), reason="the recipes are text, checked natively")

# The address that the recipes name, from the range kept for documentation: never contacted,
# every test puts a simulator's in its place.
DOCUMENTATION_ADDRESS = "192.0.2.10"
EXPECTED = ['variable 1 = "Platform 1"', 'variable 2 = "Praha hl.n. 10:15"']


@pytest.fixture
def examples(unpacked) -> Path:
    return unpacked / "usr/share/doc/lumenctl/examples"


def on_loopback(command: list[str], host: str) -> list[str]:
    """`command` with `host` in place of the documentation address, and no other host left."""
    assert DOCUMENTATION_ADDRESS in " ".join(command)
    command = [part.replace(DOCUMENTATION_ADDRESS, host) for part in command]
    assert not re.search(r"--host (?!127\.0\.0\.1:)", " ".join(command)), command
    return command


def unit_setting(text: str, name: str) -> str:
    [value] = re.findall(rf"^{name}=(.*)$", text, re.M)
    return value


def test_systemd_units_pass_verification(unpacked, examples, tmp_path):
    # The service names the installed lumenctl, here the unpacked one; its manual page is the
    # package's.
    for name in ("lumenctl-panel.service", "lumenctl-panel.timer"):
        text = (examples / name).read_text()
        (tmp_path / name).write_text(text.replace("/usr/bin/", f"{unpacked}/usr/bin/"))
    done = subprocess.run(["systemd-analyze", "verify", tmp_path / "lumenctl-panel.timer",
                           tmp_path / "lumenctl-panel.service"], capture_output=True, text=True,
                          env={**os.environ, "MANPATH": str(unpacked / "usr/share/man")})
    assert (done.returncode, done.stderr) == (0, "")


def test_the_timer_fires_at_the_start_of_every_minute(examples):
    calendar = unit_setting((examples / "lumenctl-panel.timer").read_text(), "OnCalendar")
    done = subprocess.run(["systemd-analyze", "calendar", "--iterations=3", calendar],
                          capture_output=True, text=True, check=True)
    times = re.findall(r"(\d\d):(\d\d):(\d\d) UTC", done.stdout.replace("\n", " "))
    [(hour, minute, second), *_] = times
    elapses = [int(h) * 3600 + int(m) * 60 + int(s) for h, m, s in times[-3:]]
    assert [b - a for a, b in zip(elapses, elapses[1:])] in ([60, 60], [60, -86340], [-86340, 60])
    assert all(s == "00" for _, _, s in times)


def written_by(command: list[str], unpacked: Path) -> str:
    """What a simulator receives from `command`, with the simulator's address in place of the
    documentation address."""
    with Simulator(unpacked / "usr/bin") as panel:
        path = f"{unpacked}/usr/bin:{os.environ['PATH']}"
        done = subprocess.run(on_loopback(command, panel.host), capture_output=True, text=True,
                              timeout=60, env={**os.environ, "PATH": path})
        assert (done.returncode, done.stderr) == (0, ""), done.stderr
    return panel.printed


def test_the_service_writes_the_panel(unpacked, examples):
    start = unit_setting((examples / "lumenctl-panel.service").read_text(), "ExecStart")
    command = shlex.split(start.replace("/usr/bin/", f"{unpacked}/usr/bin/"))
    printed = written_by(command, unpacked)
    assert all(line in printed for line in EXPECTED), printed


def test_the_cron_line_runs_every_minute_and_writes_the_panel(unpacked, examples):
    [line] = [line for line in (examples / "lumenctl.cron").read_text().splitlines()
              if line and not line.startswith("#")]
    minute, hour, day, month, weekday, user, command = line.split(maxsplit=6)
    assert [minute, hour, day, month, weekday] == ["*"] * 5
    assert user == "nobody"
    assert "%" not in command  # cron would end the command there
    printed = written_by(["sh", "-c", command], unpacked)
    assert all(line in printed for line in EXPECTED), printed


def test_the_parallel_script_writes_every_panel_and_reports_each_failure(unpacked, examples,
                                                                         tmp_path):
    programs = unpacked / "usr/bin"
    with Simulator(programs) as first, Simulator(programs) as second, \
            Simulator(programs, "--reply-command", "21") as refusing, \
            Simulator(programs) as third:
        closed = "127.0.0.1:1"  # nothing listens there
        panels = tmp_path / "panels"
        panels.write_text(f"# the platform panels\n{first.host}\n\n  {second.host}  # east\n"
                          f"{refusing.host}\n{closed}\n{third.host}\n")
        done = subprocess.run([examples / "lumenctl-panels", "-j", "3", panels, "write-lines",
                               "Platform 1", "it's 10:15 {}"], capture_output=True, text=True,
                              timeout=60, env={**os.environ, "LUMENCTL": programs / "lumenctl"})
    assert done.returncode == 1
    assert done.stdout == ""
    assert sorted(done.stderr.splitlines()) == sorted([
        f"{refusing.host}: exit status 1: variable 1: panel returned command 0x15 (expected ACK "
        "0x08)",
        f"{closed}: exit status 1: connection to {closed} failed: Connection refused (os error "
        "111)",
    ])
    for panel in (first, second, third):
        assert 'variable 2 = "it\'s 10:15 {}"' in panel.printed, panel.printed


@pytest.mark.parametrize("arguments, status, message", [
    ([], 2, "usage: lumenctl-panels [-j JOBS] PANELS COMMAND [ARGUMENT...]\n"),
    (["/nonexistent/panels", "display-on"], 2,
     "lumenctl-panels: cannot read /nonexistent/panels\n"),
])
def test_the_parallel_script_refuses_bad_usage(examples, arguments, status, message):
    done = subprocess.run([examples / "lumenctl-panels", *arguments], capture_output=True,
                          text=True)
    assert (done.returncode, done.stderr) == (status, message)


def test_the_parallel_script_succeeds_when_every_panel_does(unpacked, examples, tmp_path):
    programs = unpacked / "usr/bin"
    with Simulator(programs) as first, Simulator(programs) as second:
        panels = tmp_path / "panels"
        panels.write_text(f"{first.host}\n{second.host}\n")
        done = subprocess.run([examples / "lumenctl-panels", panels, "display-off"],
                              capture_output=True, text=True, timeout=60,
                              env={**os.environ, "LUMENCTL": programs / "lumenctl"})
    assert (done.returncode, done.stdout, done.stderr) == (0, "", "")
    assert all("display off" in panel.printed for panel in (first, second))
