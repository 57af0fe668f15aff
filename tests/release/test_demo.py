"""scripts/demo from a fresh clone, as someone trying lumenctl first runs it: it says at once what
it does and how long the first build takes, then shows the build's progress as it goes. The demo
is stopped once that progress has shown: its build is the cost of this test, and what the demo
then runs is lumenctl against the simulator, as every other suite runs them."""

import os
import re
import signal
import subprocess
import threading
import time

from conftest import ROOT

# The longest the demo may take to show its build's progress before it is stopped.
DEMO_LIMIT = 900
# The build's steps to see, done one after another while the build goes on.
STEPS_SEEN = 20


def test_a_fresh_clones_demo_says_at_once_what_it_does_and_shows_the_build(tmp_path):
    clone = tmp_path / "clone"
    subprocess.run(["git", "clone", "--quiet", ROOT, clone], check=True)
    env = {name: value for name, value in os.environ.items() if name != "NINJA_STATUS"}
    started = time.monotonic()
    # A session of its own, so that stopping it stops its build too.
    demo = subprocess.Popen([clone / "scripts/demo"], cwd=clone, env=env,
                            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, text=True, start_new_session=True)
    watchdog = threading.Timer(DEMO_LIMIT, lambda: os.killpg(demo.pid, signal.SIGKILL))
    watchdog.start()
    # Each line with the time it arrived, as a timestamping pipe would show it.
    lines = []
    try:
        for line in demo.stdout:
            lines.append((time.monotonic() - started, line.rstrip("\n")))
            if sum(1 for _, text in lines if re.match(r"\[\d+/\d+\] ", text)) >= STEPS_SEEN:
                break
    finally:
        watchdog.cancel()
        if demo.poll() is None:
            os.killpg(demo.pid, signal.SIGTERM)
        demo.wait(timeout=60)
    printed = "\n".join(text for _, text in lines)

    first_time, first_line = lines[0]
    assert first_time < 5, lines[:3]
    assert first_line.startswith("The demo builds lumenctl and its panel simulator")
    assert "The first build takes about" in printed

    # Not on a terminal, ninja prints a line for each step as it is done, while the build goes
    # on: numbered in order, of one total, and not all at once.
    progress = [(stamp, re.match(r"\[(\d+)/(\d+)\] ", text)) for stamp, text in lines]
    progress = [(stamp, match) for stamp, match in progress if match]
    assert len(progress) == STEPS_SEEN, printed
    steps = [int(match[1]) for _, match in progress]
    assert steps == sorted(steps) and len({match[2] for _, match in progress}) == 1, printed
    assert steps[-1] < int(progress[-1][1][2]), "the build was over before its steps were seen"
    assert progress[-1][0] - progress[0][0] > 1, "the steps came all at once"
