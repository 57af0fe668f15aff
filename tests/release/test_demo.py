"""scripts/demo from a fresh clone, as someone trying lumenctl first runs it: it says at once what
it does and how long the first build takes, shows the build's progress as it goes, then runs."""

import os
import re
import subprocess
import threading
import time

from conftest import ROOT

# The longest the whole demo may take, its first build included, before it is stopped.
DEMO_LIMIT = 900


def test_a_fresh_clones_demo_says_at_once_what_it_does_and_shows_the_build(tmp_path):
    clone = tmp_path / "clone"
    subprocess.run(["git", "clone", "--quiet", ROOT, clone], check=True)
    env = {name: value for name, value in os.environ.items() if name != "NINJA_STATUS"}
    started = time.monotonic()
    demo = subprocess.Popen([clone / "scripts/demo"], cwd=clone, env=env,
                            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, text=True)
    watchdog = threading.Timer(DEMO_LIMIT, demo.kill)
    watchdog.start()
    # Each line with the time it arrived, as a timestamping pipe would show it.
    lines = []
    try:
        for line in demo.stdout:
            lines.append((time.monotonic() - started, line.rstrip("\n")))
        status = demo.wait()
    finally:
        watchdog.cancel()
    printed = "\n".join(text for _, text in lines)
    assert status == 0, printed

    first_time, first_line = lines[0]
    assert first_time < 5, lines[:3]
    assert first_line.startswith("The demo builds lumenctl and its panel simulator")
    listening = next(index for index, (_, text) in enumerate(lines)
                     if text.startswith("lumenpanel is listening on "))
    assert "The first build takes about" in "\n".join(text for _, text in lines[:listening])

    # Not on a terminal, ninja prints a line for each step as it is done, while the build goes
    # on: numbered in order, up to the last.
    progress = [(stamp, re.match(r"\[(\d+)/(\d+)\] ", text))
                for stamp, text in lines[:listening]]
    progress = [(stamp, match) for stamp, match in progress if match]
    assert len(progress) >= 10, printed
    steps = [int(match[1]) for _, match in progress]
    assert steps == sorted(steps) and steps[-1] == int(progress[-1][1][2])
    assert progress[-1][0] - progress[0][0] > 1, "the steps came all at once"
    assert printed.count("(exit status 0)") == 6, printed
