"""Bash completion, in a real bash with the bash-completion library, as Tab would call it."""

import re
import shlex
import subprocess

import pytest

from conftest import BUILD

LIBRARY = "/usr/share/bash-completion/bash_completion"
SUBCOMMANDS = ["write-line", "write-lines", "clear-lines", "set-brightness", "display-off",
               "display-on", "help"]
COMMAND_OPTIONS = ["--host", "-h", "--help"]


def complete(line: str) -> list[str]:
    """What the completion function offers for the last word of `line`. The words are split as
    bash splits them for completion: at blanks, and at ':' and '=' (its word breaks), a run of
    which makes one word."""
    words = re.findall(r"[^\s:=]+|[:=]+", line)
    if line.endswith(" ") or not words:
        words.append("")
    program = words[0]
    script = "\n".join([
        f"source {LIBRARY}",
        f"source {shlex.quote(str(BUILD / 'doc/completion' / program))}",
        f"COMP_WORDS=({' '.join(shlex.quote(word) for word in words)})",
        f"COMP_CWORD={len(words) - 1}",
        f"COMP_LINE={shlex.quote(line)}",
        "COMP_POINT=${#COMP_LINE}",
        f"_{program} {program} {shlex.quote(words[-1])} {shlex.quote(words[-2])}",
        'printf "%s\\n" "${COMPREPLY[@]}"',
    ])
    done = subprocess.run(["bash", "--norc", "--noprofile", "-c", script], capture_output=True,
                          text=True, check=True)
    return [word for word in done.stdout.splitlines() if word]


@pytest.mark.parametrize(
    "line, offered",
    [
        ("lumenctl ", SUBCOMMANDS),
        ("lumenctl dis", ["display-off", "display-on"]),
        ("lumenctl --host 127.0.0.1:2000 ", SUBCOMMANDS),
        ("lumenctl --host=127.0.0.1:2000 set", ["set-brightness"]),
        ("lumenctl -h [::1]:100 write", ["write-line", "write-lines"]),
        ("lumenctl --host ", []),  # a host is the user's to type
        ("lumenctl -", ["--host", "-h", "--help", "--version", "-V"]),
        ("lumenctl --h", ["--host", "--help"]),
        ("lumenctl help ", SUBCOMMANDS),
        ("lumenctl help write-", ["write-line", "write-lines"]),
        ("lumenctl help write-line ", []),
        ("lumenctl display-on -", COMMAND_OPTIONS),  # no --version after a subcommand
        ("lumenctl display-on ", COMMAND_OPTIONS),
        ("lumenctl write-line ", []),  # INDEX
        ("lumenctl write-line 3 ", []),  # TEXT
        ("lumenctl write-line 3 -- -", []),  # after "--", a text
        ("lumenctl write-lines a b ", []),
        ("lumenctl set-brightness -h 127.0.0.1 ", []),  # PERCENT, after the host's value
        ("lumenctl frobnicate ", []),
        ("lumenpanel ", ["--listen", "-l", "--panels", "--reply-command", "--silent",
                         "--close-after", "--delay", "--garble", "--web", "--lines", "--help",
                         "--version", "-V"]),
        ("lumenpanel --re", ["--reply-command"]),
        ("lumenpanel --listen ", []),
        ("lumenpanel --silent --cl", ["--close-after"]),
    ],
)
def test_completion_offers(line, offered):
    assert complete(line) == offered
