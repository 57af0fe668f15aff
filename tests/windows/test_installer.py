"""The MSI installer under Wine, in a prefix of the test's own: its tables, and an install that
puts lumenctl on the system PATH, a run of the installed copy, and an uninstall that takes both
away again."""

import re
import subprocess

import pytest

from conftest import BUILD, SIMULATOR, VERSION

# Fixed for good, so that every later version upgrades an installed one in place.
UPGRADE_CODE = "{291038EE-1BB3-457E-86E9-40588EDFFD17}"
INSTALLED = "Program Files/lumenctl"
FILES = ["LICENSE.txt", "README.md", "lumenctl.exe", "lumenpanel.exe"]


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
    assert sorted(row[2] for row in table(msi, "File")) == sorted(FILES)


def system_path(prefix) -> str:
    # A new command interpreter reads the system environment afresh.
    return prefix.run("cmd", "/c", "echo %PATH%", check=True).stdout.strip()


def test_install_run_and_uninstall(prefix, msi):
    windows_msi = prefix.run("winepath", "-w", str(msi), check=True).stdout.strip()
    before = system_path(prefix)
    assert "lumenctl" not in before.lower()

    assert prefix.run("msiexec", "/i", windows_msi, "/qn").returncode == 0
    folder = prefix.root / "drive_c" / INSTALLED
    assert sorted(path.name for path in folder.iterdir()) == FILES
    assert system_path(prefix).rstrip(";\\").endswith(r"C:\Program Files\lumenctl")

    # Found through PATH, so it is the installed copy, not the build tree's.
    version = prefix.run("cmd", "/c", "lumenctl --version", check=True)
    assert version.stdout == f"lumenctl {VERSION}\n"
    panel = subprocess.Popen([*SIMULATOR, "--listen", "127.0.0.1:0"], stdout=subprocess.PIPE,
                             text=True)
    try:
        host = panel.stdout.readline().removeprefix("listening on ").strip()
        written = prefix.run("cmd", "/c", f"lumenctl --host {host} write-line 2 Installed")
        assert (written.returncode, written.stdout) == (0, "OK\n")
    finally:
        panel.terminate()
        rest, _ = panel.communicate(timeout=10)
    assert 'variable 2 = "Installed"' in rest

    assert prefix.run("msiexec", "/x", windows_msi, "/qn").returncode == 0
    assert not folder.exists()
    after = system_path(prefix)
    assert "lumenctl" not in after.lower()
    assert after.rstrip(";") == before.rstrip(";")
