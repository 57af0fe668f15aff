"""What the Python suites share: the facts that a build gave the programs, and whether this
machine lets a test mount a directory over another privately.

Each suite's conftest.py puts this directory on the module path; the suites keep roots of their
own."""

import os
import re
import shutil
import subprocess
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
# One constant of build_config.h: a plain or a raw string literal.
_FACT = re.compile(r'constexpr std::string_view (k\w+) = (?:R"config\((.*)\)config"|"(.*)");')


def build_facts(build: Path) -> dict[str, str]:
    """The facts of the build in `build`, by the name of their constant: kVersion, kLogFile, ..."""
    text = (build / "generated/build_config.h").read_text()
    return {name: raw or plain for name, raw, plain in _FACT.findall(text)}


def readme_recipes() -> list[str]:
    """The files of the recipes that the README's table under "Running on a schedule" lists, in
    its order: every package holds each of them."""
    text = (ROOT / "README.md").read_text().split("\n## Running on a schedule\n", 1)[1]
    rows = re.findall(r"^\| (.*?) \|", text.split("\n## ", 1)[0], re.M)
    return [name for row in rows for name in re.findall(r"`([^`]+)`", row)]


def can_mount_privately() -> bool:
    """True when running as root with an `unshare` that can make a private mount namespace."""
    if not hasattr(os, "geteuid") or os.geteuid() != 0 or shutil.which("unshare") is None:
        return False
    probe = subprocess.run(["unshare", "--mount", "--propagation", "private", "true"],
                           capture_output=True)
    return probe.returncode == 0
