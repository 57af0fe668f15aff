"""The manual pages: they render without a warning and name everything the grammar has."""

import json
import os
import posixpath
import re
import subprocess
import urllib.request

import pytest

from conftest import BUILD, EMULATOR, EXAMPLES, LOG_FILE, VERSION
# The simulator's driver, on the path that conftest sets.
from simulator import Simulator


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


def help_commands(program: str) -> list[tuple[str, str]]:
    """The subcommands that the program's own help lists, each with the text beside it."""
    done = subprocess.run([*EMULATOR, BUILD / program, "--help"], capture_output=True, text=True,
                          check=True)
    listed = re.search(r"^Commands:\n((?: .*\n)+)", done.stdout, re.M)[1]
    return re.findall(r"^ {2}(\S+) +(.*)$", listed, re.M)


PROGRAMS = ["lumenctl", "lumenfleet", "lumenpanel"]


@pytest.mark.parametrize("program", PROGRAMS)
def test_pages_render_without_warnings(program):
    done = render(BUILD / f"doc/man/{program}.1.gz")
    assert (done.returncode, done.stderr) == (0, "")


@pytest.mark.parametrize("program", PROGRAMS)
def test_every_subcommand_and_option_of_the_help_is_in_the_page(program):
    page = plain_page(program)
    names = help_names(program)
    assert "--help" in names and "--version" in names
    for name in names:
        assert re.search(rf"(?<![\w-]){re.escape(name)}(?![\w-])", page), name


@pytest.mark.parametrize("program", PROGRAMS)
def test_see_also_names_the_other_programs_and_where_the_examples_are(program, unpacked):
    # The last section, above the footer.
    see_also = flowing(plain_page(program).split("\nSEE ALSO\n")[1])
    assert set(PROGRAMS) - {program} <= set(re.findall(r"\b([a-z]+)\(1\)", see_also))
    [examples] = re.findall(r"(/[\w/.-]*\w)", see_also)
    # There in the package, as in the RPM, which has its files where the .deb has them.
    assert sorted(path.name for path in (unpacked / examples.lstrip("/")).iterdir()) == sorted(
        EXAMPLES)


def test_lumenpanel_page_gives_the_range_of_panels_that_it_takes():
    # Its help does not state the range; its refusal of a number outside it does.
    done = subprocess.run([*EMULATOR, BUILD / "lumenpanel", "--panels", "0"], capture_output=True,
                          text=True)
    assert done.returncode == 2, done.stderr
    refused = re.search(r"'--panels <N>': 0 is not in (\d+)\.\.=(\d+)$", done.stderr, re.M)
    low, high = refused.groups()
    description = flowing(section(plain_page("lumenpanel"), "DESCRIPTION"))
    assert re.search(rf"--panels [^.]*\b{low} to {high} panels\b", description), description


def test_lumenpanel_page_shows_state_json_as_the_view_serves_it():
    description = section(plain_page("lumenpanel"), "DESCRIPTION")
    [example] = re.findall(r'^ +(\{"panels".*?\}\]\})$', description, re.M | re.S)
    [shown] = json.loads(example)["panels"]
    # The same panel: its variables written, its brightness set, one request each.
    lumenctl = [*EMULATOR, str(BUILD / "lumenctl")]
    with Simulator([*EMULATOR, str(BUILD / "lumenpanel")], web="127.0.0.1:0") as panel:
        for index, text in shown["variables"].items():
            panel.lumenctl("write-line", index, text, command=lumenctl)
        panel.lumenctl("set-brightness", str(shown["brightness"]), command=lumenctl)
        with urllib.request.urlopen(panel.url + "state.json", timeout=10) as response:
            [served] = json.loads(response.read())["panels"]
    # Its keys in the page's order, and its values but for those that are the run's own.
    assert list(served) == list(shown)
    assert served == shown | {"address": panel.host, "requests": len(shown["variables"]) + 1}


def test_lumenpanel_page_shows_an_event_as_the_view_streams_it():
    description = section(plain_page("lumenpanel"), "DESCRIPTION")
    [example] = re.findall(r"^ +event: log\n +data: (\{.*?\})$", description, re.M | re.S)
    lumenctl = [*EMULATOR, str(BUILD / "lumenctl")]
    with Simulator([*EMULATOR, str(BUILD / "lumenpanel")], web="127.0.0.1:0") as panel:
        with urllib.request.urlopen(panel.url + "events", timeout=10) as stream:
            while stream.readline() != b"event: live\n":
                pass
            panel.lumenctl("set-brightness", "50", command=lumenctl)
            while stream.readline() != b"event: log\n":
                pass
            streamed = stream.readline().decode().removeprefix("data: ")
    # Every key, nested ones included, in the order the view writes them.
    keys = re.compile(r'"(\w+)":')
    assert keys.findall(example) == keys.findall(streamed)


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


def test_lumenctl_page_describes_each_subcommand_in_the_words_of_its_help():
    commands = flowing(section(plain_page("lumenctl"), "COMMANDS"))
    listed = help_commands("lumenctl")
    assert [name for name, _ in listed][-1] == "help"
    for name, text in listed:
        # The entry's synopsis, its name and arguments, then the text as a sentence.
        synopsis = rf"(?<![\w-]){re.escape(name)}(?: [A-Z\[\].]+)*"
        assert re.search(rf"{synopsis} {re.escape(text)}\.", commands), name


def test_lumenfleet_page_shows_both_forms_and_every_field_of_its_json(tmp_path):
    page = plain_page("lumenfleet")
    headings = re.findall(r"^([A-Z][A-Z ]+)$", page, re.M)
    assert headings == ["NAME", "SYNOPSIS", "DESCRIPTION", "PANEL LISTS", "PLANS",
                        "PANELS AND THEIR ADDRESSES", "ARGUMENTS", "OPTIONS", "JSON OUTPUT",
                        "METRICS", "INTERRUPTS", "EXIT STATUS", "ENVIRONMENT", "FILES",
                        "EXAMPLES", "SEE ALSO"]
    assert [line.strip() for line in section(page, "SYNOPSIS").strip().splitlines()] == [
        "lumenfleet [OPTIONS] PANELS COMMAND [ARGUMENT...]", "lumenfleet [OPTIONS] --plan FILE",
        "lumenfleet --version"]
    assert re.search(r"^ +PANELS\n +File of panels", section(page, "ARGUMENTS"), re.M)
    # The page's example plan, its panels on a loopback port where nothing listens: lumenfleet
    # takes it, and fails each panel at its connection.
    example = re.findall(r"^ +(\{\"host\".*)$", section(page, "PLANS"), re.M)
    assert example and all("192.0.2." in line for line in example)
    plan = tmp_path / "plan.jsonl"
    plan.write_text("\n".join(re.sub(r"192\.0\.2\.\d+", "127.0.0.1:1", line)
                              for line in example))
    metrics = tmp_path / "lumenfleet.prom"
    done = subprocess.run([*EMULATOR, BUILD / "lumenfleet", "--json", "--metrics", metrics,
                           "--plan", plan], capture_output=True, text=True, timeout=60)
    assert done.returncode == 1, done.stderr
    [result] = [json.loads(line) for line in done.stdout.splitlines()]
    assert result["outcome"] == "connection-failed"
    # Every field it prints has its entry, a run's nested in "runs", and the outcome is among
    # those listed.
    described = section(page, "JSON OUTPUT")

    def entries(indent: int) -> set[str]:
        return {name for line in re.findall(rf"^ {{{indent}}}(\w[\w, ]*)$", described, re.M)
                for name in line.split(", ")}

    assert entries(7) == set(result)
    assert entries(11) == set(result["runs"][0])
    assert result["outcome"] in flowing(described)
    # And every metric it writes.
    written = set(re.findall(r"^# TYPE (\w+) ", metrics.read_text(), re.M))
    assert set(re.findall(r"^ {7}(lumenfleet_\w+)", section(page, "METRICS"), re.M)) == written
    for status in ("0", "1", "2", "101"):
        assert re.search(rf"^ +{status}$", section(page, "EXIT STATUS"), re.M), status
    assert f"{LOG_FILE} " in flowing(section(page, "FILES"))
    # Its events' own target, which its default filter names.
    environment = flowing(section(page, "ENVIRONMENT"))
    assert "the filter is lumenfleet=info." in environment, environment
    assert "LUMENCTL_LOG=lumenfleet=debug shows the bytes" in environment, environment
    # The last section, above the footer.
    assert flowing(page.split("\nSEE ALSO\n")[1]).startswith("lumenctl(1), lumenpanel(1) ")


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
