"""The browser suite's fixtures: one headless Chromium per worker, and the page of a simulator."""

import os
import shutil
import sys
import tempfile
from pathlib import Path

import pytest
from selenium import webdriver
from selenium.webdriver.chrome.options import Options
from selenium.webdriver.chrome.service import Service

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "shared"))
from programs import simulator_command  # noqa: E402
from simulator import simulators  # noqa: E402
from view import WINDOW  # noqa: E402


def pytest_configure(config):
    config.addinivalue_line("markers", "emulated: also run against lumenpanel.exe under Wine")


@pytest.fixture(scope="session")
def browser():
    chromium, driver = shutil.which("chromium"), shutil.which("chromedriver")
    if not chromium or not driver:
        pytest.skip("needs chromium and chromedriver on PATH")
    profile = tempfile.mkdtemp(prefix="lumenpanel-browser-")
    options = Options()
    options.binary_location = chromium
    for argument in ["--headless=new", "--disable-background-networking",
                     "--disable-component-update", "--disable-sync", "--no-first-run",
                     "--disable-gpu", "--disable-quic", f"--user-data-dir={profile}",
                     f"--window-size={WINDOW[0]},{WINDOW[1]}", "--force-device-scale-factor=1"]:
        options.add_argument(argument)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    chrome = webdriver.Chrome(options=options, service=Service(driver))
    yield chrome
    chrome.quit()
    shutil.rmtree(profile, ignore_errors=True)


@pytest.fixture
def simulator():
    """Starts simulators with the given options, each with its view on a free loopback port (or
    at `web`); each is stopped after the test."""
    with simulators(simulator_command(), web="127.0.0.1:0", stop_within=20) as start:
        yield start
