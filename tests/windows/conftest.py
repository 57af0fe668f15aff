"""The Windows delivery's suite: the programs' version information and manifest, and the MSI
installer under Wine, from the Windows build.

LUMENCTL_WINDOWS_BUILD names the build directory (default build/windows); LUMENPANEL_COMMAND
the simulator that the installed lumenctl writes to (default: the one beside LUMENCTL_COMMAND's
lumenctl, build/debug/lumenpanel when neither is set), which scripts/test runs natively.
"""

import os
import subprocess
import sys
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "tests/shared"))
from programs import simulator_command  # noqa: E402
from suite_support import build_facts, readme_recipes  # noqa: E402

BUILD = Path(os.environ.get("LUMENCTL_WINDOWS_BUILD", ROOT / "build/windows"))
WINE = "/usr/lib/wine/wine64"
WINESERVER = "/usr/lib/wine/wineserver"
SIMULATOR = simulator_command()
# The build's facts, as the programs were given them.
VERSION = build_facts(BUILD)["kVersion"]
# The recipes that the packages hold: every one that the README lists.
EXAMPLES = readme_recipes()


class Prefix:
    """A Wine prefix of the test's own, with its server kept running while it is used."""

    def __init__(self, root: Path):
        self.environment = {**os.environ, "WINEPREFIX": str(root), "WINEDEBUG": "-all"}
        self.root = root

    def run(self, *args, check=False, timeout=120, input=None,
            variables=None) -> subprocess.CompletedProcess:
        """Runs a program of the prefix, with `input` on its standard input (none without) and
        the environment `variables` besides the prefix's."""
        return subprocess.run([WINE, *args], env={**self.environment, **(variables or {})},
                              input=input,
                              stdin=subprocess.DEVNULL if input is None else None,
                              capture_output=True, text=True, check=check, timeout=timeout)

    def start(self):
        # The server and the prefix's services start apart from any run whose output the test
        # reads: what they inherit they hold open until they exit.
        subprocess.run([WINESERVER, "-p"], env=self.environment, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
        subprocess.run([WINE, "wineboot", "--init"], env=self.environment,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=300)

    def stop(self):
        subprocess.run([WINESERVER, "-k"], env=self.environment, capture_output=True)


@pytest.fixture(scope="module")
def prefix(tmp_path_factory):
    wine = Prefix(tmp_path_factory.mktemp("wine"))
    wine.start()
    yield wine
    wine.stop()
