"""The browser suite's fixtures: one headless Chromium per worker, and the page of a simulator."""

import sys
import threading
from concurrent.futures import ThreadPoolExecutor
from contextlib import ExitStack
from pathlib import Path

import pytest

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "shared"))
import chromium  # noqa: E402
from programs import simulator_command  # noqa: E402
from simulator import simulators  # noqa: E402
from view import WINDOW  # noqa: E402


def pytest_configure(config):
    config.addinivalue_line("markers", "emulated: also run against lumenpanel.exe under Wine")


@pytest.fixture(scope="session")
def browser():
    if chromium.programs() is None:
        pytest.skip(chromium.MISSING)
    with chromium.browser(WINDOW) as chrome:
        yield chrome


@pytest.fixture
def browsers_at():
    """Starts a Chromium of its own at each of the given device pixel ratios, all at once, with a
    window of the given size, for ratios that emulation does not show as a screen does: an
    emulated fractional ratio scales the page without putting its canvases on whole device
    pixels. They end after the test."""
    entering = threading.Lock()
    with ExitStack() as stack:
        def enter(window: tuple[int, int], ratio: float):
            started = chromium.browser(window, ratio)
            chrome = started.__enter__()
            with entering:
                stack.push(started)
            return chrome

        def start(window: tuple[int, int], *ratios: float) -> dict:
            if chromium.programs() is None:
                pytest.skip(chromium.MISSING)
            with ThreadPoolExecutor(len(ratios)) as starting:
                return dict(zip(ratios, starting.map(lambda r: enter(window, r), ratios)))
        yield start


@pytest.fixture
def simulator():
    """Starts simulators with the given options, each with its view on a free loopback port (or
    at `web`); each is stopped after the test."""
    with simulators(simulator_command(), web="127.0.0.1:0", stop_within=20) as start:
        yield start
