"""Completion in bash, zsh and fish, from the files the package installs, each driven the way its
shell's Tab drives it, against one table of command lines, in a folder of a few files, whose names
only a value that is a file's path is offered."""

import os
import re
import shlex
import subprocess
from pathlib import Path

import pytest

from conftest import BUILD, EMULATOR

LIBRARY = "/usr/share/bash-completion/bash_completion"
# Where the package puts each shell's completions, as the shell looks them up.
DIRECTORIES = {
    "bash": "usr/share/bash-completion/completions",
    "zsh": "usr/share/zsh/vendor-completions",
    "fish": "usr/share/fish/vendor_completions.d",
}
ZSH_DRIVER = Path(__file__).with_name("zsh_complete.zsh")


def installed(unpacked: Path) -> dict[str, str]:
    """The environment of a user who has the package installed: its programs on the path, where
    fish looks for them before it loads their completions."""
    return dict(os.environ, PATH=f"{unpacked / 'usr/bin'}:{os.environ['PATH']}")


@pytest.fixture(scope="module")
def folder(tmp_path_factory) -> Path:
    """The folder that the shells complete in: a list, a plan, and a folder of plans."""
    root = tmp_path_factory.mktemp("completion")
    for name in ("panels", "plan.jsonl", "planets/a.jsonl"):
        (root / name).parent.mkdir(exist_ok=True)
        (root / name).write_text("")
    return root


def bash(unpacked: Path, line: str, cwd: Path, library: bool = True) -> list[tuple[str, str]]:
    """What the completion function offers for the last word of `line`, called as Tab calls it,
    with the bash-completion library loaded or not. The words are split as bash splits them for
    completion: at blanks, and at ':' and '=' (its word breaks), a run of which makes one word."""
    words = re.findall(r"[^\s:=]+|[:=]+", line)
    if line.endswith(" ") or not words:
        words.append("")
    program = words[0]
    script = "\n".join([
        f"source {LIBRARY}" if library else "",
        f"source {shlex.quote(str(unpacked / DIRECTORIES['bash'] / program))}",
        f"COMP_WORDS=({' '.join(shlex.quote(word) for word in words)})",
        f"COMP_CWORD={len(words) - 1}",
        f"COMP_LINE={shlex.quote(line)}",
        "COMP_POINT=${#COMP_LINE}",
        f"_{program} {program} {shlex.quote(words[-1])} {shlex.quote(words[-2])}",
        'printf "%s\\n" "${COMPREPLY[@]}"',
    ])
    done = subprocess.run(["bash", "--norc", "--noprofile", "-c", script], env=installed(unpacked),
                          cwd=cwd, capture_output=True, text=True, check=True, timeout=60)
    return [(word, "") for word in done.stdout.splitlines() if word]


def zsh(unpacked: Path, line: str, cwd: Path) -> list[tuple[str, str]]:
    """The matches zsh's completion system adds on Tab, with the description it lists beside
    each (after " -- "), typed into an interactive zsh on a pseudo-terminal."""
    done = subprocess.run(["zsh", "-f", ZSH_DRIVER, unpacked / DIRECTORIES["zsh"], line],
                          env=installed(unpacked), cwd=cwd, capture_output=True, text=True,
                          check=True, timeout=60)
    matches = [row.split("\t", 1) for row in done.stdout.splitlines()]
    return [(word, listed.partition(" -- ")[2]) for word, listed in matches]


def fish(unpacked: Path, line: str, cwd: Path) -> list[tuple[str, str]]:
    """What fish offers for `line` and each description, from `complete -C`, which asks for the
    completions as Tab does and finds the program's file by its name on the completion path."""
    done = subprocess.run(
        ["fish", "--no-config", "-c",
         "set -p fish_complete_path $argv[1]; complete -C $argv[2]",
         unpacked / DIRECTORIES["fish"], line],
        env=installed(unpacked), cwd=cwd, capture_output=True, text=True, check=True, timeout=60)
    return [tuple(row.partition("\t")[::2]) for row in done.stdout.splitlines()]


SHELLS = {"bash": bash, "zsh": zsh, "fish": fish}


def offered(shell: str, unpacked: Path, line: str, cwd: Path, files: bool) -> list[str]:
    """The words `shell` offers for `line`: in bash's order, which is the grammar's; zsh and fish
    sort what they list, so theirs are sorted, and so are file names, which bash offers in the
    folder's order."""
    words = [word for word, _ in SHELLS[shell](unpacked, line, cwd)]
    return words if shell == "bash" and not files else sorted(words)


def help_options(program: str) -> list[str]:
    """The options that `program --help` lists, in its order, each long form before its short."""
    text = subprocess.run([*EMULATOR, BUILD / program, "--help"], capture_output=True, text=True,
                          check=True).stdout
    words = []
    for short, long in re.findall(r"^ {2,}(?:(-\w), )?(--[\w-]+)", text, re.M):
        words += [long, short] if short else [long]
    return words


def help_commands(program: str) -> dict[str, str]:
    """The subcommands that `program --help` lists, each with the text beside it."""
    text = subprocess.run([*EMULATOR, BUILD / program, "--help"], capture_output=True, text=True,
                          check=True).stdout
    listed = re.search(r"^Commands:\n((?: .*\n)+)", text, re.M)[1]
    return dict(re.findall(r"^ {2}(\S+) +(.*)$", listed, re.M))


def without(words: list[str], *given: str) -> list[str]:
    """`words` but those of the options that the line already holds, which the parser takes once."""
    return [word for word in words if word not in given]


SUBCOMMANDS = ["write-line", "write-lines", "clear-lines", "set-brightness", "display-off",
               "display-on", "help"]
COMMAND_OPTIONS = ["--host", "-h", "--help"]
ROOT_OPTIONS = ["--host", "-h", "--help", "--version", "-V"]


def row(line: str, words: list[str], files: bool = False, **by_shell: list[str]):
    """A command line and the words every shell offers for it (file names, with `files`), unless
    a shell named in `by_shell` offers others by its own conventions."""
    return pytest.param(line, words, files, by_shell, id=line)


# The folder's names where a file's path goes; fish marks a folder with its "/".
FILES = ["panels", "plan.jsonl", "planets"]
FISH_FILES = ["panels", "plan.jsonl", "planets/"]


def file_row(line: str, names: list[str], **by_shell: list[str]):
    """A command line where a file's path goes, and the file names offered there."""
    fish = [f"{name}/" if name == "planets" else name for name in names]
    return row(line, names, files=True, **{"fish": fish, **by_shell})


CASES = [
    row("lumenctl ", SUBCOMMANDS),
    row("lumenctl dis", ["display-off", "display-on"]),
    row("lumenctl --host 127.0.0.1:2000 ", SUBCOMMANDS),
    row("lumenctl --host=127.0.0.1:2000 set", ["set-brightness"]),
    row("lumenctl -h [::1]:100 write", ["write-line", "write-lines"]),
    row("lumenctl --host ", []),  # a host is the user's to type
    row("lumenctl -", ROOT_OPTIONS),
    row("lumenctl --h", ["--host", "--help"]),
    # No option that the line already holds, in either of its forms: the parser takes each once.
    row("lumenctl -h 127.0.0.1 -", without(ROOT_OPTIONS, "--host", "-h")),
    row("lumenctl --host=127.0.0.1 --h", ["--help"]),
    # A global option given before the subcommand is given for it as well.
    row("lumenctl --host 127.0.0.1 display-on -", ["--help"]),
    row("lumenctl -h127.0.0.1 write-line 3 hello ", ["--help"]),
    row("lumenctl display-on -h 127.0.0.1 ", ["--help"]),
    # --help and --version end the run: nothing may follow them.
    row("lumenctl --version ", []),
    row("lumenctl -V -", []),
    row("lumenctl --help ", []),
    row("lumenctl display-on --help -", []),
    row("lumenctl -h 127.0.0.1 set-brightness 50 --help ", []),
    row("lumenctl help ", SUBCOMMANDS),
    row("lumenctl help write-", ["write-line", "write-lines"]),
    row("lumenctl help write-line ", []),
    # help takes subcommand names alone; fish, when no word begins with the one typed, offers
    # those that hold it.
    row("lumenctl help -", [], fish=["clear-lines", "display-off", "display-on", "set-brightness",
                                     "write-line", "write-lines"]),
    row("lumenctl display-on -", COMMAND_OPTIONS),  # no --version after a subcommand
    row("lumenctl display-on ", COMMAND_OPTIONS),
    row("lumenctl write-line ", []),  # INDEX
    row("lumenctl write-line 3 ", []),  # TEXT
    row("lumenctl write-line 3 hello ", COMMAND_OPTIONS),  # every value given
    row("lumenctl set-brightness 50 ", COMMAND_OPTIONS),
    row("lumenctl write-line 3 -", COMMAND_OPTIONS),  # an option may come before the text
    row("lumenctl write-line 3 -- -", []),  # after "--", a text
    row("lumenctl write-lines a b ", []),
    row("lumenctl set-brightness -h 127.0.0.1 ", []),  # PERCENT, after the host's value
    row("lumenctl frobnicate ", []),
    # lumenpanel, which takes no subcommand or value: the rules for its kinds of option.
    row("lumenpanel ", help_options("lumenpanel")),
    row("lumenpanel --re", ["--reply-command"]),
    row("lumenpanel --listen ", []),  # an option's value
    row("lumenpanel --silent --cl", ["--close-after"]),  # a flag takes none
    # fish, when no word begins with the one typed, offers those that hold its letters in order.
    row("lumenpanel --silent --s", [], fish=["--close-after", "--columns", "--lines", "--listen",
                                             "--panels", "--version"]),
    row("lumenpanel -l 127.0.0.1:0 --panels 2 -",
        without(help_options("lumenpanel"), "--listen", "-l", "--panels")),
    row("lumenpanel --garble --web=8080 ",
        without(help_options("lumenpanel"), "--garble", "--web")),
    row("lumenpanel -V ", []),
    row("lumenpanel --help -", []),
    # lumenfleet: a list of panels, whose positional takes the rest of the line, or a plan in
    # their place.
    row("lumenfleet -", help_options("lumenfleet")),
    file_row("lumenfleet ", FILES),  # PANELS, a file's path
    file_row("lumenfleet pl", ["plan.jsonl", "planets"]),
    file_row("lumenfleet planets/", ["planets/a.jsonl"], zsh=["a.jsonl"]),  # zsh keeps the folder
    file_row("lumenfleet -j 10 ", FILES),  # PANELS, after the jobs' value
    file_row("lumenfleet -j 10 pa", ["panels"]),
    row("lumenfleet --jobs ", []),  # a number, no file
    row("lumenfleet --json --j", ["--jobs"]),
    file_row("lumenfleet --plan ", FILES),  # FILE
    file_row("lumenfleet --plan pl", ["plan.jsonl", "planets"]),
    # The value in the option's own word: fish offers the word whole.
    file_row("lumenfleet --plan=pl", ["plan.jsonl", "planets"],
          fish=["--plan=plan.jsonl", "--plan=planets/"]),
    # A plan stands in place of the list and the command: only options may follow.
    row("lumenfleet --plan plan.jsonl ", without(help_options("lumenfleet"), "--plan")),
    row("lumenfleet --plan=plan.jsonl -", without(help_options("lumenfleet"), "--plan")),
    row("lumenfleet -j4 --json --plan plan.jsonl ", ["--metrics", "--help", "--version", "-V"]),
    file_row("lumenfleet --metrics pl", ["plan.jsonl", "planets"]),  # FILE
    row("lumenfleet --version -", []),
    row("lumenfleet -V --plan=plan.jsonl ", []),
    # From the list on, every word is the command's: lumenfleet's options no longer.
    row("lumenfleet panels ", []),
    row("lumenfleet panels -", []),
    row("lumenfleet --json panels write-line 1 --j", []),
    row("lumenfleet panels write-line -- -", []),
    row("lumenfleet -- -", []),  # after "--", the list, and no file's name begins with "-"
    file_row("lumenfleet -- pa", ["panels"]),
]


@pytest.mark.parametrize("shell", SHELLS)
@pytest.mark.parametrize("line, words, files, by_shell", CASES)
def test_completion_offers(shell, line, words, files, by_shell, unpacked, folder):
    expected = by_shell.get(shell, words)
    assert offered(shell, unpacked, line, folder, files) == (
        expected if shell == "bash" and not files else sorted(expected))


@pytest.mark.parametrize("line, words", [("lumenfleet pl", ["plan.jsonl", "planets"]),
                                         ("lumenfleet --plan pa", ["panels"]),
                                         ("lumenfleet panels wr", [])])
def test_bash_offers_file_names_without_its_completion_library(line, words, unpacked, folder):
    assert sorted(word for word, _ in bash(unpacked, line, folder, library=False)) == words


@pytest.mark.parametrize("shell", ["zsh", "fish"])
def test_subcommands_and_options_are_described(shell, unpacked, folder):
    subcommands = dict(SHELLS[shell](unpacked, "lumenctl ", folder))
    assert subcommands["write-line"] == "Write one variable text"
    # In the help's own words, the built-in help's too.
    assert subcommands == help_commands("lumenctl")
    assert dict(SHELLS[shell](unpacked, "lumenctl help ", folder)) == help_commands("lumenctl")
    assert dict(SHELLS[shell](unpacked, "lumenctl display-on --h", folder)) == {
        "--host": "Panel address; the port defaults to 100 when omitted",
        "--help": "Print help",
    }
