"""The command blocks of the README and of the developers' guide run as they are shown.

A block of shell commands (```sh) runs whole, with bash and `set -euo pipefail`, in a network
namespace of its own in which only loopback is up, so that the ports it names are its own. The
README's blocks run in a scratch folder with the release build's programs first on PATH, as an
installed package puts them there; the guide's run in the source tree. A block that must not run
here (it installs into the machine, needs a real panel, or is a suite of its own) says why in a
comment on the line before it: `<!-- not run: REASON -->`.
"""

import os
import re
import subprocess
from pathlib import Path

import pytest

from conftest import ROOT

BLOCK = re.compile(r"^```(?P<kind>[\w-]*)\n(?P<text>.*?)^```$", re.M | re.S)
NOT_RUN = re.compile(r"<!-- not run: (?P<reason>.+?) -->\s*$")
PROGRAMS = ROOT / "build/release"
# The longest one block may take; the guide's builds are brought up to date, not made afresh.
BLOCK_LIMIT = 600


def shell_blocks(document: Path) -> list[tuple[int, str, str | None]]:
    """Each shell block of `document`: its line, its text, and the reason it is not run, if any."""
    text = document.read_text()
    blocks = []
    for match in BLOCK.finditer(text):
        if match["kind"] != "sh":
            continue
        before = text[:match.start()].rstrip("\n").rsplit("\n", 1)[-1]
        reason = NOT_RUN.search(before)
        blocks.append((text.count("\n", 0, match.start()) + 1, match["text"],
                       reason["reason"] if reason else None))
    return blocks


CASES = [pytest.param(document, line, text, reason, id=f"{document.name}:{line}")
         for document in (ROOT / "README.md", ROOT / "doc/DEVELOPING.md")
         for line, text, reason in shell_blocks(document)]


def test_every_shell_block_is_run_or_says_why_not():
    assert CASES
    for case in CASES:
        document, line, text, reason = case.values
        assert reason is None or len(reason) > 10, f"{document.name}:{line}: say why"


@pytest.mark.parametrize("document, line, text, reason", CASES)
def test_a_shell_block_runs_as_shown(document, line, text, reason, tmp_path):
    if reason is not None:
        pytest.skip(reason)
    readme = document.name == "README.md"
    if readme and not (PROGRAMS / "lumenctl").exists():
        pytest.skip("needs the release build's programs")
    path = f"{PROGRAMS}{os.pathsep}{os.environ['PATH']}" if readme else os.environ["PATH"]
    script = tmp_path / "block.sh"
    script.write_text("set -euo pipefail\n" + text)
    done = subprocess.run(
        ["unshare", "--net", "sh", "-c", 'ip link set lo up && exec bash "$0"', script],
        cwd=tmp_path if readme else ROOT, env={**os.environ, "PATH": path},
        stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=BLOCK_LIMIT)
    assert done.returncode == 0, f"{document.name}:{line}\n{done.stdout}\n{done.stderr}"
