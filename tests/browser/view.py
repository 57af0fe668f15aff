"""How the browser suite reads what the page of a simulator shows (tests/shared/simulator.py
starts the simulators).

LUMENCTL_COMMAND names lumenctl (default build/debug/lumenctl); LUMENPANEL_COMMAND the
simulator, which may carry a prefix such as an emulator (default: beside lumenctl).
"""

import io
import socket

from PIL import Image
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

from programs import is_windows, simulator_command
from simulator import Simulator

# A Windows simulator, under Wine.
UNDER_EMULATOR = is_windows(simulator_command())
# How long the page may take to show what it was sent: far more than it needs, for a loaded
# machine and an emulated simulator.
SHOWN_WITHIN = 15


def free_port() -> int:
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def panel_selector(address: str) -> str:
    return f'article[data-address="{address}"]'


def line_text(browser, address: str, variable: int) -> str:
    return browser.find_element(
        By.CSS_SELECTOR, f'{panel_selector(address)} .line[data-variable="{variable}"] .text'
    ).get_attribute("textContent")


def lit_pixels(browser, address: str, variable: int) -> list[tuple[int, int, int]]:
    """The pixels of a screenshot of one line's LEDs that show a lit amber LED."""
    line = browser.find_element(
        By.CSS_SELECTOR, f'{panel_selector(address)} .line[data-variable="{variable}"]')
    image = Image.open(io.BytesIO(line.screenshot_as_png)).convert("RGB")
    return [(r, g, b) for r, g, b in image.getdata() if r >= 70 and r - b >= 50]


def wait_for(browser, condition, message: str = ""):
    """Waits until `condition(browser)` holds, and gives what it returned."""
    return WebDriverWait(browser, SHOWN_WITHIN, poll_frequency=0.05).until(condition, message)


def open_view(browser, simulator: Simulator) -> None:
    """Loads the simulator's page and waits until its stream is live."""
    browser.get(simulator.url)
    wait_for(browser, lambda b: b.find_element(By.ID, "connection").text == "live",
             "the page did not go live")
