"""The command blocks of the README and of the developers' guide run as they are shown, their
performance tables are those that the benchmarks print, and the guide's layout names every folder
of the tree and every file of its code.

A block of shell commands (```sh) runs whole, with bash and `set -euo pipefail`, in a network
namespace of its own in which only loopback is up, so that the ports it names are its own. The
README's blocks run in a scratch folder with the programs first on PATH: once those of the
release build, as `scripts/demo` says to put its own there, and once those of the release build's
.deb, unpacked, as an installed package puts them there. The guide's run in the source tree. A
block that must not run here (it installs into the machine, needs a real panel, or is a suite of
its own) says why in a comment on the line before it: `<!-- not run: REASON -->`. What the
README's quick start shows of the simulator on a terminal is what it shows there.
"""

import fnmatch
import importlib.util
import os
import pty
import re
import shlex
import subprocess
import sys
import time
from pathlib import Path

import pytest

from conftest import ROOT

BLOCK = re.compile(r"^```(?P<kind>[\w-]*)\n(?P<text>.*?)^```$", re.M | re.S)
NOT_RUN = re.compile(r"<!-- not run: (?P<reason>.+?) -->\s*$")
BUILD = ROOT / "build/release"
# The longest one block may take; the guide's builds are brought up to date, not made afresh.
BLOCK_LIMIT = 600
# Where the README's blocks find the programs: the build, or its package unpacked.
PROGRAMS = ["build", "package"]


@pytest.fixture(scope="session")
def package_programs(tmp_path_factory) -> Path:
    """The release build's .deb unpacked, as dpkg would lay it out: its programs' folder."""
    debs = list(BUILD.glob("lumenctl_*.deb"))
    if not debs:
        pytest.skip("needs the release build's .deb")
    root = tmp_path_factory.mktemp("deb")
    subprocess.run(["dpkg-deb", "-x", str(*debs), str(root)], check=True)
    return root / "usr/bin"


@pytest.fixture
def programs(request) -> Path:
    """The folder of the programs that the README's blocks find first on PATH."""
    if not (BUILD / "lumenctl").exists():
        pytest.skip("needs the release build's programs")
    if request.param == "package":
        return request.getfixturevalue("package_programs")
    return BUILD


def sealed(command: list) -> list:
    """`command` in a network namespace of its own with only loopback up."""
    return ["unshare", "--net", "sh", "-c", 'ip link set lo up && exec "$0" "$@"', *command]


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


README = ROOT / "README.md"
GUIDE = ROOT / "doc/DEVELOPING.md"
DOCUMENTS = (README, GUIDE)
CASES = [pytest.param(document, line, text, reason, id=f"{document.name}:{line}")
         for document in DOCUMENTS
         for line, text, reason in shell_blocks(document)]


def test_every_shell_block_is_run_or_says_why_not():
    assert CASES
    for case in CASES:
        document, line, text, reason = case.values
        assert reason is None or len(reason) > 10, f"{document.name}:{line}: say why"


def run_block(text: str, script: Path, cwd: Path, path: str) -> subprocess.CompletedProcess:
    """Runs the block `text`, written to `script`, in `cwd` with `path` as PATH."""
    script.write_text("set -euo pipefail\n" + text)
    return subprocess.run(sealed(["bash", script]), cwd=cwd, env={**os.environ, "PATH": path},
                          stdin=subprocess.DEVNULL, capture_output=True, text=True,
                          timeout=BLOCK_LIMIT)


@pytest.mark.parametrize("programs", PROGRAMS, indirect=True)
@pytest.mark.parametrize("line, text, reason",
                         [case.values[1:] for case in CASES if case.values[0] == README],
                         ids=[case.id for case in CASES if case.values[0] == README])
def test_a_readme_block_runs_as_shown(line, text, reason, programs, tmp_path):
    if reason is not None:
        pytest.skip(reason)
    done = run_block(text, tmp_path / "block.sh", tmp_path,
                     f"{programs}{os.pathsep}{os.environ['PATH']}")
    assert done.returncode == 0, f"README.md:{line}\n{done.stdout}\n{done.stderr}"


@pytest.mark.parametrize("line, text, reason",
                         [case.values[1:] for case in CASES if case.values[0] != README],
                         ids=[case.id for case in CASES if case.values[0] != README])
def test_a_guide_block_runs_as_shown(line, text, reason, tmp_path):
    if reason is not None:
        pytest.skip(reason)
    done = run_block(text, tmp_path / "block.sh", ROOT, os.environ["PATH"])
    assert done.returncode == 0, f"DEVELOPING.md:{line}\n{done.stdout}\n{done.stderr}"


SEPARATOR = re.compile(r"\|(?:\s*:?-+:?\s*\|)+")


def cells(line: str) -> tuple[str, ...]:
    return tuple(cell.strip() for cell in line.strip().strip("|").split("|"))


def markdown_tables(text: str) -> list[tuple[tuple[str, ...], tuple[str, ...], int]]:
    """Each table of `text`: its column headers, the first cell of each of its rows, its line."""
    lines = text.splitlines()
    tables = []
    at = 0
    while at + 1 < len(lines):
        if lines[at].startswith("|") and SEPARATOR.fullmatch(lines[at + 1].strip()):
            end = at + 2
            while end < len(lines) and lines[end].startswith("|"):
                end += 1
            tables.append((cells(lines[at]), tuple(cells(line)[0] for line in lines[at + 2:end]),
                           at + 1))
            at = end
        else:
            at += 1
    return tables


def benchmark_tables() -> list[tuple[str, object]]:
    """The tables that the benchmarks print (their TABLES), each with its script's name. A
    benchmark puts its folders on the module path as it is read; the path is restored after."""
    tables = []
    path = list(sys.path)
    try:
        for script in sorted((ROOT / "bench").glob("*.py")):
            found = importlib.util.spec_from_file_location(f"bench_{script.stem}", script)
            module = importlib.util.module_from_spec(found)
            found.loader.exec_module(module)
            tables += [(script.name, table) for table in getattr(module, "TABLES", [])]
    finally:
        sys.path[:] = path
    return tables


def guide_section(heading: str) -> str:
    """The text of the guide's section `heading`, up to the next of its level."""
    guide = GUIDE.read_text()
    section = guide[guide.index(f"\n## {heading}\n"):]
    return section[:section.find("\n## ", 1)]


def test_the_performance_tables_are_those_the_benchmarks_print():
    printed = benchmark_tables()
    assert printed
    columns = [table.columns for _, table in printed]
    assert len(set(columns)) == len(columns), "two benchmarks' tables share their columns"
    shown = [(document.name, *table) for document in DOCUMENTS
             for table in markdown_tables(document.read_text())]
    for script, table in printed:
        copies = [(name, rows, line) for name, header, rows, line in shown
                  if header == table.columns]
        assert copies, f"no document shows the table of {script}: {' | '.join(table.columns)}"
        for name, rows, line in copies:
            assert rows == table.rows, f"{name}:{line}: the rows of {script}'s table are {table.rows}"
    for header, _, line in markdown_tables(guide_section("Performance")):
        assert header in columns, f"DEVELOPING.md's Performance, table {' | '.join(header)}: " \
                                  f"no benchmark prints it"


def quick_start() -> str:
    return README.read_text().split("\n## Quick start\n", 1)[1].split("\n## ", 1)[0]


@pytest.mark.parametrize("programs", PROGRAMS, indirect=True)
def test_the_quick_start_shows_what_the_simulator_says_on_a_terminal(programs):
    text = quick_start()
    [command] = re.findall(r"^(lumenpanel .*?) &$", text, re.M)
    [shown] = [match["text"] for match in BLOCK.finditer(text)
               if match["kind"] == "" and match["text"].startswith("listening on ")]
    expected = shown.splitlines()
    main, side = pty.openpty()
    simulator = subprocess.Popen(
        sealed(shlex.split(command)), stdin=subprocess.DEVNULL, stdout=side,
        stderr=subprocess.STDOUT, env={**os.environ, "PATH": f"{programs}{os.pathsep}"
                                                              f"{os.environ['PATH']}"})
    os.close(side)
    printed, deadline = b"", time.monotonic() + 30
    try:
        while printed.count(b"\n") < len(expected) and time.monotonic() < deadline:
            try:
                chunk = os.read(main, 4096)
            except OSError:  # the terminal's other side is closed: the simulator has ended
                break
            if not chunk:
                break
            printed += chunk
    finally:
        simulator.terminate()
        simulator.wait(timeout=30)
        os.close(main)
    assert printed.decode().replace("\r\n", "\n").splitlines()[:len(expected)] == expected


def test_the_layout_names_every_folder_and_every_source_file():
    """Each folder of the tree down to two levels, and each folder under src/, is named in the
    layout (`tests/unit` or `tests/unit/`), and each file under src/ by a path or a pattern
    (`src/protocol/frame.*`); and no name of src/ there or in the paths through the files (to add
    a command or a fault mode) is of a file or folder that is not there."""
    named = set(re.findall(r"`([^`\s]+)`", guide_section("Layout")))
    files = subprocess.run(["git", "ls-files", "-z"], cwd=ROOT, capture_output=True, text=True,
                           check=True).stdout.split("\0")
    folders = {str(folder) for file in files if file for folder in Path(file).parents
               if folder != Path(".")}
    assert sorted(folder for folder in folders
                  if (folder.count("/") < 2 or folder.startswith("src"))
                  and folder not in named and f"{folder}/" not in named) == [], \
        "folders that the layout does not name"
    sources = [file for file in files if file.startswith("src/")]
    assert [file for file in sources if not any(fnmatch.fnmatchcase(file, name) for name in named)
            ] == [], "files of src/ that the layout does not name"
    paths = "".join(guide_section(heading) for heading in ("Add a command", "Add a fault mode"))
    named |= set(re.findall(r"`([^`\s]+)`", paths))
    assert sorted(name for name in named if name.startswith("src")
                  and name.rstrip("/") not in folders
                  and not any(fnmatch.fnmatchcase(file, name) for file in sources)) == [], \
        "names of no file or folder in src/"
