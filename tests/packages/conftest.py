"""The Linux packages' suite: the .deb and what it installs, from a release build or a cross
build for another processor (whose programs run under the build's emulator), and the RPM that a
native build makes beside the .deb.

LUMENCTL_PACKAGE_BUILD names the build directory that made the packages (default build/release).
"""

import json
import os
import re
import subprocess
import sys
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "tests/shared"))
import simulator  # noqa: E402
from programs import sibling_command  # noqa: E402
from suite_support import build_facts, readme_recipes  # noqa: E402

BUILD = Path(os.environ.get("LUMENCTL_PACKAGE_BUILD", ROOT / "build/release"))
# The build's facts, as the programs were given them.
_FACTS = build_facts(BUILD)
VERSION = _FACTS["kVersion"]
LOG_FILE = _FACTS["kLogFile"]
_CACHE = dict(re.findall(r"^(\w+):\w+=(.*)$", (BUILD / "CMakeCache.txt").read_text(), re.M))
# What runs the build's programs here: nothing natively, qemu-user for another processor.
EMULATOR = [part for part in _CACHE.get("CMAKE_CROSSCOMPILING_EMULATOR", "").split(";") if part]
# The toolchain's objcopy, which knows the programs' processor.
OBJCOPY = _CACHE["CMAKE_OBJCOPY"]


# The recipes that the packages hold: every one that the README lists, the Windows tasks too.
EXAMPLES = readme_recipes()
# The programs that the Linux packages hold.
PROGRAMS = ["lumenctl", "lumenfleet", "lumenpanel"]


def only(pattern: str) -> Path:
    [path] = BUILD.glob(pattern)
    return path


class Simulator(simulator.Simulator):
    """The lumenpanel beside the lumenctl in the directory `programs`, on a free loopback port,
    for a `with` block: `host` is its address (`hosts` those of its `panels`), and `printed`
    what it printed."""

    def __init__(self, programs: Path, *options: str, panels: int = 1):
        lumenctl = [*EMULATOR, str(programs / "lumenctl")]
        super().__init__(sibling_command(lumenctl, "lumenpanel"), *options, panels=panels,
                         check_exit=False)


def check_programs_work_together(programs: Path):
    """Runs the lumenctl and lumenfleet in the directory `programs` against its lumenpanel."""
    for program in ("lumenctl", "lumenfleet"):
        version = subprocess.run([*EMULATOR, programs / program, "--version"], capture_output=True,
                                 check=True)
        assert version.stdout == f"{program} {VERSION}\n".encode()
    with Simulator(programs, panels=2) as panels:
        done = subprocess.run([*EMULATOR, programs / "lumenctl", "--host", panels.hosts[0],
                               "write-line", "3", "Hello"], capture_output=True, timeout=30)
        assert (done.returncode, done.stdout) == (0, b"OK\n")
        # Both panels from a list on standard input, each one's result as JSON.
        done = subprocess.run([*EMULATOR, programs / "lumenfleet", "--json", "-", "write-line",
                               "4", "Fleet"], input="\n".join(panels.hosts).encode(),
                              capture_output=True, timeout=30)
        assert done.returncode == 0, done.stderr
        results = [json.loads(line) for line in done.stdout.splitlines()]
        assert sorted((result["host"], result["outcome"]) for result in results) == sorted(
            (host, "acknowledged") for host in panels.hosts)
    assert 'variable 3 = "Hello"' in panels.printed
    assert panels.printed.count('variable 4 = "Fleet"') == 2


@pytest.fixture(scope="session")
def unpacked(tmp_path_factory) -> Path:
    """The .deb unpacked into a scratch directory, as dpkg would lay it out."""
    root = tmp_path_factory.mktemp("deb")
    subprocess.run(["dpkg-deb", "-x", str(only("lumenctl_*.deb")), str(root)], check=True)
    return root


@pytest.fixture(scope="session")
def debug_symbols(tmp_path_factory) -> Path:
    """The debug-symbol package unpacked into a scratch directory."""
    root = tmp_path_factory.mktemp("ddeb")
    subprocess.run(["dpkg-deb", "-x", str(only("lumenctl-dbgsym_*.ddeb")), str(root)],
                   check=True)
    return root
