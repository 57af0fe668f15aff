"""The browser suite's fixtures: one headless Chromium per worker, and the page of a simulator."""

import sys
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
def simulator():
    """Starts simulators with the given options, each with its view on a free loopback port (or
    at `web`); each is stopped after the test."""
    with simulators(simulator_command(), web="127.0.0.1:0", stop_within=20) as start:
        yield start
