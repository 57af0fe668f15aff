"""Panic reports from a binary split the way the package splits its binaries: the symbol table
stays, so functions are named; the debug information goes to /usr/lib/debug/.build-id/, from
where the report also takes file and line once the debug-symbol package is installed.

The probe that panics on request is split here with the packaging's own objcopy wrapper, called
as CPack calls it, with the toolchain's objcopy."""

import os
import re
import shutil
import subprocess
from pathlib import Path

import pytest

from conftest import BUILD, EMULATOR, OBJCOPY, ROOT
from suite_support import can_mount_privately

SPLITTER = ROOT / "packaging/debian/objcopy-keep-symbols"


@pytest.fixture(scope="module")
def split_probe(tmp_path_factory) -> tuple[Path, Path]:
    """(the split probe, the root of its debug directory)."""
    work = tmp_path_factory.mktemp("split")
    probe = work / "panic_probe"
    shutil.copy2(BUILD / "panic_probe", probe)
    notes = subprocess.run(["readelf", "-n", probe], capture_output=True, text=True,
                           check=True).stdout
    build_id = re.search(r"Build ID: ([0-9a-f]+)", notes)[1]
    debug = work / "debug" / ".build-id" / build_id[:2] / f"{build_id[2:]}.debug"
    debug.parent.mkdir(parents=True)
    toolchain = {**os.environ, "OBJCOPY": OBJCOPY}
    for step in (["--only-keep-debug", probe, debug], ["--strip-unneeded", probe],
                 [f"--add-gnu-debuglink={debug}", probe]):
        subprocess.run([SPLITTER, *step], env=toolchain, check=True)
    return probe, work / "debug"


def report(command: list) -> list[str]:
    done = subprocess.run([*command, "fixed"], capture_output=True, text=True)
    assert done.returncode == 101
    text = re.sub(r"\x1b\[[0-9;]*m", "", done.stderr)
    assert "panic at tests/panic_probe.cpp:" in text
    return text.splitlines()[1:]


def test_the_split_probe_has_no_debug_information_left(split_probe):
    probe, _ = split_probe
    sections = subprocess.run(["readelf", "-S", "-W", probe], capture_output=True, text=True,
                              check=True).stdout
    assert " .symtab " in sections and ".debug_info" not in sections


def test_without_debug_symbols_the_report_names_functions(split_probe):
    probe, _ = split_probe
    trace = report([*EMULATOR, probe])
    assert any(re.fullmatch(r" +\d+: .*panic_as.*", line) for line in trace), trace
    # The programs' entry, which main hands over to.
    assert any(re.fullmatch(r" +\d+: diagnostics::run_main\(.*\)", line) for line in trace), trace
    assert not any(re.search(r"at tests/panic_probe\.cpp:\d+", line) for line in trace), trace


@pytest.mark.skipif(not can_mount_privately() or not Path("/usr/lib/debug").is_dir(),
                    reason="needs root, unshare and /usr/lib/debug to mount the debug symbols "
                           "over privately")
def test_with_debug_symbols_installed_the_report_has_files_and_lines(split_probe):
    probe, debug = split_probe
    # The debug directory stands in for /usr/lib/debug, in a mount namespace of its own.
    mounted = ["unshare", "--mount", "--propagation", "private", "sh", "-c",
               'mount --bind "$0" /usr/lib/debug && exec "$@"', str(debug), *EMULATOR, str(probe)]
    trace = report(mounted)
    assert any(re.fullmatch(r" +at tests/panic_probe\.cpp:\d+", line) for line in trace), trace
