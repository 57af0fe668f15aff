"""The manual pages: they render without a warning and name everything the grammar has."""

import os
import posixpath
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


def flowing(text: str) -> str:
    """Rendered text as one line: words that the renderer hyphenated at a line end made whole
    again, and every run of blanks one space."""
    return " ".join(re.sub("\u2010\n\\s*", "", text).split())


def section(page: str, heading: str) -> str:
    """The text under one heading of a rendered page."""
    return re.search(rf"^{heading}\n(.*?)(?=^[A-Z])", page, re.M | re.S)[1]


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
    files = flowing(section(page, "FILES"))
    assert files.startswith(f"{LOG_FILE} ")
    assert f" when the directory {posixpath.dirname(LOG_FILE)} exists;" in files
    assert "LUMENCTL_LOG=lumenctl=debug" in page
    for status in ("0", "1", "2", "101"):
        assert re.search(rf"^ +{status}$", page, re.M), status


# Where the page says an option goes: whether the program takes it after the subcommand as well.
SCOPES = {
    "Accepted before or after the subcommand.": True,
    "Accepted by every subcommand as well.": True,
    "Accepted only before the subcommand.": False,
}


@pytest.mark.parametrize("option", [["--host", "127.0.0.1:"], ["--help"], ["--version"]],
                         ids=lambda option: option[0])
def test_each_option_is_accepted_where_the_page_says(option):
    options = section(plain_page("lumenctl"), "OPTIONS")
    [entry] = [flowing(entry) for entry in re.split(r"\n(?=       \S)", options)
               if re.match(rf"\s*(-\w, )?{option[0]}\b", entry)]
    [after] = [after for scope, after in SCOPES.items() if entry.endswith(scope)]

    def status(*args):
        return subprocess.run([*EMULATOR, BUILD / "lumenctl", *args],
                              capture_output=True).returncode

    # A usage error has status 2; a host that cannot be resolved ends the others with 1.
    assert status(*option, "display-on") != 2
    assert (status("display-on", *option) != 2) == after
