"""The manual pages: they render without a warning and name everything the grammar has."""

import os
import re
import subprocess

import pytest

from conftest import BUILD, EMULATOR, LOG_FILE, VERSION


def render(page) -> subprocess.CompletedProcess:
    environment = {**os.environ, "MANWIDTH": "100", "LC_ALL": "C.UTF-8"}
    return subprocess.run(["man", "--warnings", "-l", "-P", "cat", str(page)], capture_output=True,
                          text=True, env=environment)


def plain_page(program: str) -> str:
    done = render(BUILD / f"doc/man/{program}.1.gz")
    # Bold and underlined letters come as overstrikes; the text is what is left.
    return re.sub(r".\x08", "", done.stdout)


def help_names(program: str) -> list[str]:
    """The subcommands and options that the program's own help lists."""
    done = subprocess.run([*EMULATOR, BUILD / program, "--help"], capture_output=True, text=True,
                          check=True)
    names = []
    section = None
    for line in done.stdout.splitlines():
        if line.endswith(":") and not line.startswith(" "):
            section = line
        elif section == "Commands:" and line.strip():
            names.append(line.split()[0])
        elif section == "Options:" and line.strip():
            names += re.findall(r"--?[\w-]+", line.strip().split("  ")[0])
    return names


@pytest.mark.parametrize("program", ["lumenctl", "lumenpanel"])
def test_pages_render_without_warnings(program):
    done = render(BUILD / f"doc/man/{program}.1.gz")
    assert (done.returncode, done.stderr) == (0, "")


@pytest.mark.parametrize("program", ["lumenctl", "lumenpanel"])
def test_every_subcommand_and_option_of_the_help_is_in_the_page(program):
    page = plain_page(program)
    names = help_names(program)
    assert "--help" in names and "--version" in names
    for name in names:
        assert re.search(rf"(?<![\w-]){re.escape(name)}(?![\w-])", page), name


def test_lumenctl_page_has_its_sections_and_the_build_facts():
    page = plain_page("lumenctl")
    headings = re.findall(r"^([A-Z][A-Z ]+)$", page, re.M)
    assert headings == ["NAME", "SYNOPSIS", "DESCRIPTION", "COMMANDS", "OPTIONS", "EXIT STATUS",
                        "ENVIRONMENT", "FILES", "EXAMPLES", "SEE ALSO"]
    assert f"lumenctl {VERSION}" in page
    assert LOG_FILE in page
    assert "LUMENCTL_LOG=lumenctl=debug" in page
    for status in ("0", "1", "2", "101"):
        assert re.search(rf"^ +{status}$", page, re.M), status
