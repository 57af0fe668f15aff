"""The Debian package's suite: the .deb and what it installs, from a release build.

LUMENCTL_PACKAGE_BUILD names the build directory that made the package (default build/release).
"""

import os
import subprocess
import sys
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "tests/shared"))
from suite_support import build_facts  # noqa: E402

BUILD = Path(os.environ.get("LUMENCTL_PACKAGE_BUILD", ROOT / "build/release"))
# The build's facts, as the programs were given them.
_FACTS = build_facts(BUILD)
VERSION = _FACTS["kVersion"]
LOG_FILE = _FACTS["kLogFile"]


def only(pattern: str) -> Path:
    [path] = BUILD.glob(pattern)
    return path


@pytest.fixture(scope="session")
def unpacked(tmp_path_factory) -> Path:
    """The .deb unpacked into a scratch directory, as dpkg would lay it out."""
    root = tmp_path_factory.mktemp("deb")
    subprocess.run(["dpkg-deb", "-x", str(only("lumenctl_*_amd64.deb")), str(root)], check=True)
    return root


@pytest.fixture(scope="session")
def debug_symbols(tmp_path_factory) -> Path:
    """The debug-symbol package unpacked into a scratch directory."""
    root = tmp_path_factory.mktemp("ddeb")
    subprocess.run(["dpkg-deb", "-x", str(only("lumenctl-dbgsym_*_amd64.ddeb")), str(root)],
                   check=True)
    return root
