"""The view's HTTP suite: the simulator's server as scripts meet it, with no browser.

LUMENPANEL_COMMAND names the simulator, which may carry a prefix such as an emulator (default:
beside LUMENCTL_COMMAND's lumenctl, which writes to its panels)."""

import sys
from pathlib import Path

import pytest

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "shared"))
from programs import simulator_command  # noqa: E402
from simulator import simulators  # noqa: E402


def pytest_configure(config):
    config.addinivalue_line("markers", "emulated: also run against lumenpanel.exe under Wine")


@pytest.fixture
def simulator():
    """Starts simulators with the given options, each with its view on a free loopback port (or
    at `web`); each is stopped after the test."""
    with simulators(simulator_command(), web="127.0.0.1:0", stop_within=20) as start:
        yield start
