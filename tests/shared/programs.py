"""Where the suites find the programs they run.

LUMENCTL_COMMAND names lumenctl, optionally behind a prefix such as an emulator:
"build/debug/lumenctl" or "/usr/lib/wine/wine64 build/windows/lumenctl.exe". The programs built
beside it (lumenpanel, panic_probe) are started the same way; LUMENPANEL_COMMAND may name another
simulator, such as the native one while lumenctl runs under an emulator, or the reverse."""

import os
import shlex
import subprocess
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]


def lumenctl_command() -> list[str]:
    """lumenctl as LUMENCTL_COMMAND names it (default build/debug/lumenctl)."""
    return shlex.split(os.environ.get("LUMENCTL_COMMAND", str(ROOT / "build/debug/lumenctl")))


def is_windows(command: list[str]) -> bool:
    """Whether the program of `command` is a Windows one (run under Wine here)."""
    return command[-1].endswith(".exe")


def sibling_command(lumenctl: list[str], name: str) -> list[str]:
    """The program `name` built beside the lumenctl of `lumenctl`, behind the same prefix:
    lumenpanel.exe beside lumenctl.exe."""
    *prefix, program = lumenctl
    suffix = ".exe" if is_windows(lumenctl) else ""
    return [*prefix, str(Path(program).with_name(name + suffix))]


def is_sanitized(command: list[str]) -> bool:
    """Whether the program of `command` carries the sanitizers' runtime, which at times needs a
    descriptor of its own (a pipe to test memory with) and so misreports a process that has
    none left."""
    done = subprocess.run(["readelf", "-d", command[-1]], capture_output=True, text=True)
    return any(name in done.stdout for name in ("[libasan.", "[libubsan."))


def simulator_command(lumenctl: list[str] | None = None) -> list[str]:
    """The panel simulator: LUMENPANEL_COMMAND, or the one beside `lumenctl` (default: the
    lumenctl of LUMENCTL_COMMAND)."""
    if "LUMENPANEL_COMMAND" in os.environ:
        return shlex.split(os.environ["LUMENPANEL_COMMAND"])
    return sibling_command(lumenctl or lumenctl_command(), "lumenpanel")
