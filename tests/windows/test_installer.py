"""The MSI installer under Wine, in a prefix of the test's own: its tables, and an install that
puts lumenctl on the system PATH, a run of the installed copy and of the scheduled task's action
that it installs as a recipe, and an uninstall that takes them away again."""

import re
import shlex
import subprocess
from pathlib import Path
from xml.etree import ElementTree

import pytest

from conftest import BUILD, SIMULATOR, VERSION
from simulator import Simulator

# Fixed for good, so that every later version upgrades an installed one in place.
UPGRADE_CODE = "{291038EE-1BB3-457E-86E9-40588EDFFD17}"
INSTALLED = "Program Files/lumenctl"
FILES = ["LICENSE.txt", "README.md", "lumenctl.exe", "lumenpanel.exe"]
TASK = "examples/lumenctl-panel.xml"
TASK_NAMESPACE = "{http://schemas.microsoft.com/windows/2004/02/mit/task}"
# The address that the task names, from the range kept for documentation: never contacted.
DOCUMENTATION_ADDRESS = "192.0.2.10"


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
    assert sorted(row[2] for row in table(msi, "File")) == sorted([*FILES, Path(TASK).name])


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


def test_install_run_and_uninstall(prefix, msi):
    windows_msi = prefix.run("winepath", "-w", str(msi), check=True).stdout.strip()
    before = system_path(prefix)
    assert "lumenctl" not in before.lower()

    assert prefix.run("msiexec", "/i", windows_msi, "/qn").returncode == 0
    folder = prefix.root / "drive_c" / INSTALLED
    assert sorted(path.name for path in folder.iterdir()) == sorted([*FILES, "examples"])
    assert system_path(prefix).rstrip(";\\").endswith(r"C:\Program Files\lumenctl")

    # Found through PATH, so it is the installed copy, not the build tree's.
    version = prefix.run("cmd", "/c", "lumenctl --version", check=True)
    assert version.stdout == f"lumenctl {VERSION}\n"
    with Simulator(SIMULATOR, check_exit=False) as panel:
        written = prefix.run("cmd", "/c", f"lumenctl --host {panel.host} write-line 2 Installed")
        assert (written.returncode, written.stdout) == (0, "OK\n")
    assert 'variable 2 = "Installed"' in panel.printed
    check_the_task_runs_the_installed_lumenctl(prefix, folder / TASK)

    assert prefix.run("msiexec", "/x", windows_msi, "/qn").returncode == 0
    assert not folder.exists()
    after = system_path(prefix)
    assert "lumenctl" not in after.lower()
    assert after.rstrip(";") == before.rstrip(";")
