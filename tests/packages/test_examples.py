"""The recipes as the package installs them, with the package's programs: the systemd units pass
systemd-analyze and fire every minute, and the command of each recipe, pointed at simulators on
loopback in place of its documentation addresses, writes the panels; the cron lines report the
panels that fail, as plain text, and nothing else; lumenfleet's service and cron line write each
run's metrics where Debian's node_exporter reads them; and the playbook writes the panels of every
site and fails for a site whose panel failed, naming the panel."""

import json
import os
import re
import shlex
import subprocess
from contextlib import ExitStack
from pathlib import Path

import pytest
from prometheus_client.parser import text_string_to_metric_families

from conftest import EMULATOR, Simulator

pytestmark = pytest.mark.skipif(bool(EMULATOR), reason="the recipes are text, checked natively")

# The addresses that the recipes name, with their ports, from the range kept for documentation:
# never contacted, every test puts a simulator's in their place.
DOCUMENTATION_ADDRESS = re.compile(r"\b192\.0\.2\.\d+(?::\d+)?")
# What lumenctl's recipes write, and lumenfleet's cron line on every panel of its list.
EXPECTED = ['variable   1 = "Platform 1"', 'variable   2 = "Praha hl.n. 10:15"']
# What the example plan gives each of its panels.
PLANNED = {
    "192.0.2.10": [*EXPECTED, "brightness 40%"],
    "192.0.2.11": ['variable   1 = "Platform 2"', 'variable   2 = "Brno hl.n. 10:42"'],
    "192.0.2.12:2101": ["display on, brightness not set, 1 request"],
}
PLAN = "/etc/lumenctl/plan.jsonl"
LIST = "/etc/lumenctl/panels"
# Where lumenfleet's recipes write its metrics: the folder of Debian's node_exporter.
METRICS = "/var/lib/prometheus/node-exporter/lumenfleet.prom"


@pytest.fixture
def examples(unpacked) -> Path:
    return unpacked / "usr/share/doc/lumenctl/examples"


def documentation_addresses(text: str) -> list[str]:
    """The documentation addresses that `text` names, each once, in their order."""
    return list(dict.fromkeys(DOCUMENTATION_ADDRESS.findall(text)))


def on_loopback(text: str, hosts: dict[str, str]) -> str:
    """`text` with each documentation address in `hosts` replaced by the simulator's address
    given for it, and no other address left outside its comments."""
    assert documentation_addresses(text), text
    text = DOCUMENTATION_ADDRESS.sub(lambda match: hosts[match[0]], text)
    uncommented = re.sub(r"^\s*#.*$", "", text, flags=re.M)
    assert set(re.findall(r"\b\d+\.\d+\.\d+\.\d+\b", uncommented)) == {"127.0.0.1"}, text
    assert not re.search(r"--host (?!127\.0\.0\.1:)", uncommented), text
    return text


def loopback_list(examples: Path, hosts: dict[str, str], path: Path) -> Path:
    """The example list at `path`, its panels the simulators', and every line that names one a
    loopback address, a comment after blanks or not."""
    text = on_loopback((examples / "panels").read_text(), hosts)
    assert all(re.fullmatch(r"127\.0\.0\.1:\d+(?:[ \t]+#.*)?", line) for line in text.splitlines()
               if line and not line.startswith("#")), text
    path.write_text(text)
    return path


def loopback_plan(examples: Path, hosts: dict[str, str], path: Path) -> Path:
    """The example plan at `path`, its panels the simulators', each on a loopback address."""
    text = on_loopback((examples / "plan.jsonl").read_text(), hosts)
    assert all(re.fullmatch(r"127\.0\.0\.1:\d+", json.loads(line)["host"])
               for line in text.splitlines()), text
    path.write_text(text)
    return path


def states(printed: str) -> dict[str, str]:
    """Each panel's state, as the simulator prints it when it stops, by the panel's address."""
    return dict(re.findall(r"^panel (\S+): (.*(?:\n  .*)*)", printed, re.M))


def unit_setting(text: str, name: str) -> str:
    [value] = re.findall(rf"^{name}=(.*)$", text, re.M)
    return value


def installed(unpacked: Path, **variables: str) -> dict[str, str]:
    """The environment of a run with the package's programs on the path."""
    return {**os.environ, "PATH": f"{unpacked}/usr/bin:{os.environ['PATH']}", **variables}


@pytest.mark.parametrize("unit", ["lumenctl-panel", "lumenfleet"])
def test_systemd_units_pass_verification(unit, unpacked, examples, tmp_path):
    # The service names the installed program, here the unpacked one; its manual page is the
    # package's.
    for name in (f"{unit}.service", f"{unit}.timer"):
        text = (examples / name).read_text()
        (tmp_path / name).write_text(text.replace("/usr/bin/", f"{unpacked}/usr/bin/"))
    done = subprocess.run(["systemd-analyze", "verify", tmp_path / f"{unit}.timer",
                           tmp_path / f"{unit}.service"], capture_output=True, text=True,
                          env={**os.environ, "MANPATH": str(unpacked / "usr/share/man")})
    assert (done.returncode, done.stderr) == (0, "")


@pytest.mark.parametrize("timer", ["lumenctl-panel.timer", "lumenfleet.timer"])
def test_the_timer_fires_at_the_start_of_every_minute(timer, examples):
    calendar = unit_setting((examples / timer).read_text(), "OnCalendar")
    done = subprocess.run(["systemd-analyze", "calendar", "--iterations=3", calendar],
                          capture_output=True, text=True, check=True)
    times = re.findall(r"(\d\d):(\d\d):(\d\d) UTC", done.stdout.replace("\n", " "))
    [(hour, minute, second), *_] = times
    elapses = [int(h) * 3600 + int(m) * 60 + int(s) for h, m, s in times[-3:]]
    assert [b - a for a, b in zip(elapses, elapses[1:])] in ([60, 60], [60, -86340], [-86340, 60])
    assert all(s == "00" for _, _, s in times)


def run_on_simulators(unpacked: Path, addresses: list[str], command, **variables: str):
    """Runs `command(hosts)` (given each documentation address's simulator) with the package's
    programs, once a simulator is up in place of each of `addresses`, and gives the run and each
    panel's state by its documentation address."""
    with Simulator(unpacked / "usr/bin", panels=len(addresses)) as panels:
        hosts = dict(zip(addresses, panels.hosts))
        done = subprocess.run(command(hosts), capture_output=True, text=True, timeout=60,
                              env=installed(unpacked, **variables))
    by_host = states(panels.printed)
    return done, {address: by_host[host] for address, host in hosts.items()}


def acknowledged(metrics: Path) -> dict[str, float]:
    """What a run's metrics say of each panel, by its host: 1 when it acknowledged."""
    [family] = [family for family in text_string_to_metric_families(metrics.read_text())
                if family.name == "lumenfleet_panel_acknowledged"]
    return {sample.labels["host"]: sample.value for sample in family.samples}


def plan_hosts(plan: Path) -> set[str]:
    return {json.loads(line)["host"] for line in plan.read_text().splitlines()}


def cron_command(examples: Path, name: str) -> str:
    [line] = [line for line in (examples / name).read_text().splitlines()
              if line and not line.startswith("#")]
    minute, hour, day, month, weekday, user, command = line.split(maxsplit=6)
    assert [minute, hour, day, month, weekday] == ["*"] * 5
    assert user == ("root" if METRICS in command else "nobody")
    assert "%" not in command  # cron would end the command there
    return command


def test_lumenctls_service_and_cron_line_write_the_panel(unpacked, examples):
    start = unit_setting((examples / "lumenctl-panel.service").read_text(), "ExecStart")
    start = start.replace("/usr/bin/", f"{unpacked}/usr/bin/")
    cron = cron_command(examples, "lumenctl.cron")
    # The service's "OK" goes to the journal; cron mails what its line prints: nothing when the
    # panel acknowledged.
    for command, printed in ((shlex.split(start), "OK\n"), (["sh", "-c", cron], "")):
        [address] = documentation_addresses(" ".join(command))
        done, written = run_on_simulators(
            unpacked, [address],
            lambda hosts: [on_loopback(part, hosts) if address in part else part
                           for part in command])
        assert (done.returncode, done.stdout, done.stderr) == (0, printed, ""), done.stderr
        assert all(line in written[address] for line in EXPECTED), written


def test_lumenctls_cron_line_mails_a_failure_as_plain_text(unpacked, examples):
    cron = cron_command(examples, "lumenctl.cron")
    [address] = documentation_addresses(cron)
    with Simulator(unpacked / "usr/bin", "--reply-command", "21") as refusing:
        done = subprocess.run(["sh", "-c", on_loopback(cron, {address: refusing.host})],
                              capture_output=True, text=True, timeout=60,
                              env=installed(unpacked))
    # The log line alone, without a byte of its styling.
    assert done.stderr == ""
    [line] = done.stdout.splitlines()
    assert re.fullmatch(r"\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{6} ERROR lumenctl: variable 1: panel "
                        r"returned command 0x15 \(expected ACK 0x08\)", line), line


def test_lumenfleets_service_writes_the_panels_of_the_plan(unpacked, examples, tmp_path):
    text = (examples / "lumenfleet.service").read_text()
    [variable, value] = unit_setting(text, "Environment").split("=", 1)
    start = unit_setting(text, "ExecStart").replace("/usr/bin/", f"{unpacked}/usr/bin/")
    assert PLAN in start and METRICS in start
    # The one folder that it may write: the metrics'.
    assert unit_setting(text, "ReadWritePaths") == str(Path(METRICS).parent)
    plan, metrics = tmp_path / "plan.jsonl", tmp_path / "lumenfleet.prom"
    done, written = run_on_simulators(
        unpacked, list(PLANNED),
        lambda hosts: shlex.split(start.replace(PLAN, str(loopback_plan(examples, hosts, plan)))
                                  .replace(METRICS, str(metrics))),
        **{variable: value})
    assert (done.returncode, done.stdout, done.stderr) == (0, "", ""), done.stderr
    for address, lines in PLANNED.items():
        assert all(line in written[address] for line in lines), (address, written[address])
    assert acknowledged(metrics) == {host: 1 for host in plan_hosts(plan)}


def test_lumenfleets_cron_line_writes_every_panel_and_reports_only_failures(unpacked, examples,
                                                                         tmp_path):
    command = cron_command(examples, "lumenfleet.cron")
    assert LIST in command and METRICS in command
    addresses = documentation_addresses((examples / "panels").read_text())
    assert len(addresses) > 1
    metrics = tmp_path / "lumenfleet.prom"

    def on_list(hosts):
        listed = loopback_list(examples, hosts, tmp_path / "panels")
        return ["sh", "-c", command.replace(LIST, str(listed)).replace(METRICS, str(metrics))]

    done, written = run_on_simulators(unpacked, addresses, on_list)
    # Cron mails what a run prints: nothing when every panel acknowledged.
    assert (done.returncode, done.stdout, done.stderr) == (0, "", ""), done.stderr
    for address in addresses:
        assert all(line in written[address] for line in EXPECTED), written[address]
    # Each panel's host text, without the comment after blanks that a line may end with.
    listed = [re.sub(r"[ \t]+#.*", "", line)
              for line in (tmp_path / "panels").read_text().splitlines()
              if line and not line.startswith("#")]
    assert acknowledged(metrics) == {host: 1 for host in listed}

    # A panel that refuses: its line alone, and the status of a failed run.
    programs = unpacked / "usr/bin"
    with Simulator(programs, panels=len(addresses) - 1) as panels, \
            Simulator(programs, "--reply-command", "21") as refusing:
        hosts = dict(zip(addresses, [refusing.host, *panels.hosts]))
        done = subprocess.run(on_list(hosts), capture_output=True, text=True, timeout=60,
                              env=installed(unpacked))
    assert (done.returncode, done.stdout) == (1, "")
    # Unstyled, as standard error is no terminal.
    [line] = done.stderr.splitlines()
    assert re.fullmatch(rf"\d{{4}}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{{6}} ERROR lumenfleet: "
                        rf"{re.escape(refusing.host)}: variable 1: panel returned "
                        r"command 0x15 \(expected ACK 0x08\)", line), line


def test_the_playbook_writes_every_sites_panels_and_fails_for_a_failed_one(unpacked, examples,
                                                                       tmp_path):
    """The example inventory's sites, each a local host of its own with its own plan, their
    panels simulators; one panel of the first site refuses."""
    inventory = (examples / "lumenfleet-inventory.yml").read_text()
    sites = re.findall(r"^    (\S+):$", inventory, re.M)
    addresses = documentation_addresses(inventory)
    assert len(sites) > 1 and len(addresses) > len(sites)
    failing = addresses[1]  # the first site's second panel
    # Every site runs on this machine, where the package's lumenfleet is, and writes its plan
    # into the test's directory.
    local = tmp_path / "local.json"
    local.write_text(json.dumps({"panel_sites": {"vars": {
        "ansible_connection": "local",
        "ansible_python_interpreter": "/usr/bin/python3",
        "lumenfleet": str(unpacked / "usr/bin/lumenfleet"),
        "lumenfleet_plan": f"{tmp_path}/plans/{{{{ inventory_hostname }}}}.jsonl",
    }}}))
    programs = unpacked / "usr/bin"
    good = [address for address in addresses if address != failing]
    with Simulator(programs, panels=len(good)) as panels, \
            Simulator(programs, "--reply-command", "21") as refusing:
        hosts = {**dict(zip(good, panels.hosts)), failing: refusing.host}
        (tmp_path / "sites.yml").write_text(on_loopback(inventory, hosts))
        done = subprocess.run(
            ["ansible-playbook", "-i", tmp_path / "sites.yml", "-i", local,
             examples / "lumenfleet-sites.yml"],
            capture_output=True, text=True, timeout=300, cwd=tmp_path,
            env={**os.environ, "ANSIBLE_LOCAL_TEMP": str(tmp_path / "ansible"),
                 "ANSIBLE_REMOTE_TEMP": str(tmp_path / "ansible"), "ANSIBLE_NOCOLOR": "1",
                 "ANSIBLE_RETRY_FILES_ENABLED": "0"})
    # ansible-playbook's status for a play in which a host failed.
    assert done.returncode == 2, done.stdout + done.stderr
    [failure] = [line for line in done.stdout.splitlines() if line.startswith("fatal: ")]
    assert failure.startswith(f"fatal: [{sites[0]}]: FAILED!"), failure
    # The failing panel's one command is the third line of its site's plan.
    assert json.loads(failure.split("=> ", 1)[1])["msg"] == [
        f"{refusing.host}: line 3: variable 1: panel returned command 0x15 (expected ACK 0x08)"]
    assert re.search(rf"^{re.escape(sites[0])} +: ok=\d+ +changed=\d+ +unreachable=0 +failed=1",
                     done.stdout, re.M), done.stdout
    assert re.search(rf"^{re.escape(sites[1])} +: .* failed=0", done.stdout, re.M), done.stdout
    # Each site's plan holds its own panels, and every one that acknowledged was written.
    for site in sites:
        plan = (tmp_path / "plans" / f"{site}.jsonl").read_text().splitlines()
        assert all(set(json.loads(line)) == {"host", "command"} for line in plan), plan
    written = states(panels.printed)
    assert sorted(written) == sorted(panels.hosts)
    assert all("variable   1 = " in state for state in written.values()), written
    assert 'variable   1 = "Platform 1"' not in states(refusing.printed).get(refusing.host, "")
