"""The zip and the MSI installer, the installer under Wine in a prefix of the test's own: its
tables, and an install that puts lumenctl and lumenfleet on the system PATH, the manual pages and
every recipe beside them, runs of the installed copies and of the scheduled tasks' actions that it
installs as recipes, and an uninstall that takes them away again."""

import json
import re
import shlex
import subprocess
import zipfile
from pathlib import Path
from xml.etree import ElementTree

import pytest
from prometheus_client.parser import text_string_to_metric_families

from conftest import BUILD, EXAMPLES as RECIPES, SIMULATOR, VERSION
from simulator import Simulator

# Fixed for good, so that every later version upgrades an installed one in place.
UPGRADE_CODE = "{291038EE-1BB3-457E-86E9-40588EDFFD17}"
INSTALLED = "Program Files/lumenctl"
FILES = ["LICENSE.txt", "README.md", "lumenctl.exe", "lumenfleet.exe", "lumenpanel-view.png",
         "lumenpanel.exe"]
TASK = "examples/lumenctl-panel.xml"
FLEET_TASK = "examples/lumenfleet.xml"
PLAN = "examples/plan.jsonl"
EXAMPLES = [f"examples/{name}" for name in RECIPES]
assert {TASK, FLEET_TASK, PLAN} <= set(EXAMPLES)
# The manual pages, as HTML.
PROGRAMS = ["lumenctl", "lumenfleet", "lumenpanel"]
MANUAL = [f"manual/{program}.html" for program in PROGRAMS]
TASK_NAMESPACE = "{http://schemas.microsoft.com/windows/2004/02/mit/task}"
# The address that lumenctl's task names, from the range kept for documentation: never contacted.
DOCUMENTATION_ADDRESS = "192.0.2.10"
# The addresses with their ports that the example plan names, from the same range.
DOCUMENTATION_ADDRESSES = re.compile(r"\b192\.0\.2\.\d+(?::\d+)?")
# Where lumenfleet's task reads its plan, and where it writes its metrics: the folder that
# windows_exporter's textfile collector reads by default.
INSTALLED_PLAN = r"C:\ProgramData\lumenctl\plan.jsonl"
INSTALLED_METRICS = r"C:\Program Files\windows_exporter\textfile_inputs\lumenfleet.prom"


@pytest.fixture(scope="module")
def msi():
    return BUILD / f"lumenctl-{VERSION}-win64.msi"


def table(msi, name: str) -> list[list[str]]:
    """The rows of one table, without its two header lines and the table's name."""
    lines = subprocess.run(["msiinfo", "export", str(msi), name], capture_output=True, text=True,
                           check=True).stdout.splitlines()
    return [line.split("\t") for line in lines[3:]]


def test_tables_hold_the_version_the_upgrade_code_and_the_path_entry(msi):
    properties = dict(table(msi, "Property"))
    assert properties["ProductVersion"] == VERSION
    assert properties["UpgradeCode"] == UPGRADE_CODE
    assert properties["ALLUSERS"] == "1"  # per machine
    assert ["PATH", "=-*PATH", "[~];[INSTALLDIR]", "lumenctl"] in table(msi, "Environment")
    actions = {row[0] for row in table(msi, "InstallExecuteSequence")}
    assert {"WriteEnvironmentStrings", "RemoveEnvironmentStrings", "RemoveExistingProducts"} <= actions
    assert sorted(row[2] for row in table(msi, "File")) == sorted(
        [*FILES, *(Path(path).name for path in [*EXAMPLES, *MANUAL])])


def test_the_zip_holds_the_installers_files():
    with zipfile.ZipFile(BUILD / f"lumenctl-{VERSION}-win64.zip") as archive:
        names = [name for name in archive.namelist() if not name.endswith("/")]
        pages = {name: archive.read(name).decode() for name in MANUAL}
        readme = archive.read("README.md").decode()
    assert sorted(names) == sorted([*FILES, *EXAMPLES, *MANUAL])
    # The README says where each page is.
    assert all(page.replace("/", "\\") in readme for page in MANUAL), readme
    # Each page whole, the Windows build's own: its options, and where the recipes are.
    for program, page in zip(PROGRAMS, pages.values()):
        assert page.startswith("<!DOCTYPE html>") and page.rstrip().endswith("</html>"), program
        assert f"<title>{program}(1)</title>" in page, program
        assert "--version" in page and f"lumenctl {VERSION}" in page, program
        assert r"C:\Program Files\lumenctl\examples" in " ".join(page.split()), program
        assert "/usr/share" not in page and str(BUILD.parent) not in page, program


def system_path(prefix) -> str:
    # A new command interpreter reads the system environment afresh.
    return prefix.run("cmd", "/c", "echo %PATH%", check=True).stdout.strip()


def check_the_task_runs_the_installed_lumenctl(prefix, task: Path):
    """The scheduled task's action, as the installer put it there: every minute, the installed
    lumenctl, with its arguments, which write the texts to a simulator put in place of the
    documentation address."""
    root = ElementTree.parse(task).getroot()
    assert root.tag == f"{TASK_NAMESPACE}Task"
    [interval] = root.iter(f"{TASK_NAMESPACE}Interval")
    assert interval.text == "PT1M"
    [action] = root.iter(f"{TASK_NAMESPACE}Exec")
    command = action.find(f"{TASK_NAMESPACE}Command").text
    arguments = action.find(f"{TASK_NAMESPACE}Arguments").text
    assert command == r'"C:\Program Files\lumenctl\lumenctl.exe"'
    assert DOCUMENTATION_ADDRESS in arguments
    with Simulator(SIMULATOR, check_exit=False) as panel:
        on_loopback = shlex.split(arguments.replace(DOCUMENTATION_ADDRESS, panel.host))
        written = prefix.run(command.strip('"'), *on_loopback)
        assert (written.returncode, written.stdout) == (0, "OK\n")
    assert 'variable 1 = "Platform 1"' in panel.printed
    assert 'variable 2 = "Praha hl.n. 10:15"' in panel.printed


def check_the_fleet_task_runs_the_installed_lumenfleet(prefix, task: Path, tmp_path: Path):
    """lumenfleet's scheduled task, as the installer put it there: every minute, the installed
    lumenfleet on the plan in ProgramData, here the installed example plan with a simulator's
    panels in place of its documentation addresses, each of which gets its own commands, and the
    run's metrics for windows_exporter, here in the test's folder."""
    root = ElementTree.parse(task).getroot()
    [interval] = root.iter(f"{TASK_NAMESPACE}Interval")
    assert interval.text == "PT1M"
    [action] = root.iter(f"{TASK_NAMESPACE}Exec")
    command = action.find(f"{TASK_NAMESPACE}Command").text
    assert command == r'"C:\Program Files\lumenctl\lumenfleet.exe"'
    assert shlex.split(action.find(f"{TASK_NAMESPACE}Arguments").text) == [
        "--plan", INSTALLED_PLAN, "--metrics", INSTALLED_METRICS]
    text = (task.parent / Path(PLAN).name).read_text()
    addresses = list(dict.fromkeys(DOCUMENTATION_ADDRESSES.findall(text)))
    with Simulator(SIMULATOR, panels=len(addresses), check_exit=False) as panels:
        hosts = dict(zip(addresses, panels.hosts))
        plan = tmp_path / "plan.jsonl"
        plan.write_text(DOCUMENTATION_ADDRESSES.sub(lambda match: hosts[match[0]], text))
        lines = [json.loads(line) for line in plan.read_text().splitlines()]
        assert all(re.fullmatch(r"127\.0\.0\.1:\d+", line["host"]) for line in lines), lines
        windows_plan, windows_metrics = [
            prefix.run("winepath", "-w", str(path), check=True).stdout.strip()
            for path in (plan, tmp_path / "lumenfleet.prom")]
        written = prefix.run(command.strip('"'), "--plan", windows_plan, "--metrics",
                             windows_metrics)
        assert (written.returncode, written.stdout) == (0, "")
        count = len(addresses)
        assert written.stderr.endswith(f" {count} panels: {count} acknowledged, 0 failed\n"), \
            written.stderr
    # Each panel's state as the simulator prints it when it stops, by its address.
    states = dict(re.findall(r"^panel (\S+): (.*(?:\n  .*)*)", panels.printed, re.M))
    for line in lines:
        name, *arguments = line["command"]
        state = states[line["host"]]
        if name == "write-lines":
            for index, text in enumerate(arguments, 1):
                assert f'variable {index:>3} = "{text}"' in state, (line, state)
        elif name == "set-brightness":
            assert f"brightness {arguments[0]}%" in state, (line, state)
    metrics = text_string_to_metric_families((tmp_path / "lumenfleet.prom").read_text())
    [acknowledged] = [family for family in metrics
                      if family.name == "lumenfleet_panel_acknowledged"]
    assert {sample.labels["host"]: sample.value for sample in acknowledged.samples} == {
        line["host"]: 1 for line in lines}


def test_lumenfleet_ends_without_a_crash(prefix):
    """Runs of the build's lumenfleet.exe end without a fault, which Wine reports on the run's
    output once the run has printed its summary and whatever its exit status: its output thread
    logs, and a thread's log buffers must outlive it."""
    with Simulator(SIMULATOR, panels=3, check_exit=False) as panels:
        for _ in range(10):
            done = prefix.run(str(BUILD / "lumenfleet.exe"), "-", "display-on",
                              input="\n".join(panels.hosts))
            assert done.returncode == 0, done.stderr
            assert "Unhandled page fault" not in done.stdout + done.stderr, done.stderr


def test_install_run_and_uninstall(prefix, msi, tmp_path):
    windows_msi = prefix.run("winepath", "-w", str(msi), check=True).stdout.strip()
    before = system_path(prefix)
    assert "lumenctl" not in before.lower()

    assert prefix.run("msiexec", "/i", windows_msi, "/qn").returncode == 0
    folder = prefix.root / "drive_c" / INSTALLED
    assert sorted(path.name for path in folder.iterdir()) == sorted([*FILES, "examples",
                                                                     "manual"])
    assert sorted(path.name for path in (folder / "examples").iterdir()) == sorted(
        Path(example).name for example in EXAMPLES)
    assert sorted(path.name for path in (folder / "manual").iterdir()) == sorted(
        Path(page).name for page in MANUAL)
    assert system_path(prefix).rstrip(";\\").endswith(r"C:\Program Files\lumenctl")

    # Found through PATH, so it is the installed copy, not the build tree's.
    version = prefix.run("cmd", "/c", "lumenctl --version", check=True)
    assert version.stdout == f"lumenctl {VERSION}\n"
    with Simulator(SIMULATOR, check_exit=False) as panel:
        written = prefix.run("cmd", "/c", f"lumenctl --host {panel.host} write-line 2 Installed")
        assert (written.returncode, written.stdout) == (0, "OK\n")
    assert 'variable 2 = "Installed"' in panel.printed
    check_the_task_runs_the_installed_lumenctl(prefix, folder / TASK)

    # lumenfleet too, from PATH, on a list of one panel.
    version = prefix.run("cmd", "/c", "lumenfleet --version", check=True)
    assert version.stdout == f"lumenfleet {VERSION}\n"
    with Simulator(SIMULATOR, check_exit=False) as panel:
        panels = tmp_path / "panels"
        panels.write_text(f"{panel.host}\n")
        windows_panels = prefix.run("winepath", "-w", str(panels), check=True).stdout.strip()
        # Unquoted: Wine would pass the quotes of a word it quotes itself on as part of it.
        assert " " not in windows_panels
        written = prefix.run("cmd", "/c", f"lumenfleet {windows_panels} write-line 2 Fleet")
        assert (written.returncode, written.stdout) == (0, "")
        assert written.stderr.endswith(" 1 panel: 1 acknowledged, 0 failed\n"), written.stderr
    assert 'variable 2 = "Fleet"' in panel.printed
    check_the_fleet_task_runs_the_installed_lumenfleet(prefix, folder / FLEET_TASK, tmp_path)

    assert prefix.run("msiexec", "/x", windows_msi, "/qn").returncode == 0
    assert not folder.exists()
    after = system_path(prefix)
    assert "lumenctl" not in after.lower()
    assert after.rstrip(";") == before.rstrip(";")
