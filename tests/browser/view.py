"""How the browser suite starts lumenpanel with its view, runs lumenctl against it, and reads
what the page shows.

LUMENCTL_COMMAND names lumenctl (default build/debug/lumenctl); LUMENPANEL_COMMAND the
simulator, which may carry a prefix such as an emulator (default: beside lumenctl).
"""

import io
import os
import shlex
import signal
import socket
import subprocess
import time
from pathlib import Path

from PIL import Image
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

ROOT = Path(__file__).resolve().parents[2]
LUMENCTL = shlex.split(os.environ.get("LUMENCTL_COMMAND", str(ROOT / "build/debug/lumenctl")))
SIMULATOR = shlex.split(os.environ.get(
    "LUMENPANEL_COMMAND", str(Path(LUMENCTL[-1]).with_name("lumenpanel"))))
UNDER_EMULATOR = SIMULATOR[-1].endswith(".exe")
# How long the page may take to show what it was sent: far more than it needs, for a loaded
# machine and an emulated simulator.
SHOWN_WITHIN = 15


def free_port() -> int:
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class Simulator:
    """lumenpanel with its view on loopback; `hosts` are its panels, `url` its page."""

    def __init__(self, workdir: Path, *options: str, web: str = "127.0.0.1:0", panels: int = 1):
        self.output = workdir / f"lumenpanel-{time.monotonic_ns()}.out"
        self.errors = self.output.with_suffix(".err")
        # Standard output goes to a file: a fleet prints more than a pipe holds unread.
        with open(self.output, "wb") as out, open(self.errors, "wb") as err:
            self.process = subprocess.Popen(
                [*SIMULATOR, "--listen", "127.0.0.1:0", "--panels", str(panels), "--web", web,
                 *options], stdout=out, stderr=err, stdin=subprocess.DEVNULL)
        deadline = time.monotonic() + 60
        while True:
            lines = self.lines()
            shown = [line for line in lines if line.startswith("lumenpanel shows the panel at ")]
            if shown:
                break
            assert self.process.poll() is None, self.errors.read_text()
            assert time.monotonic() < deadline, "lumenpanel did not start"
            time.sleep(0.05)
        self.hosts = [line.removeprefix("listening on ") for line in lines
                      if line.startswith("listening on ")]
        assert len(self.hosts) == panels
        self.url = shown[0].split()[-1]

    def lines(self) -> list[str]:
        return self.output.read_text(encoding="utf-8").replace("\r", "").splitlines()

    def lumenctl(self, *args: str, panel: int = 0) -> None:
        done = subprocess.run([*LUMENCTL, "--host", self.hosts[panel], *args],
                              capture_output=True, timeout=30)
        assert (done.returncode, done.stdout) == (0, b"OK\n"), done.stderr

    def stop(self) -> None:
        """Stops the simulator with SIGTERM; natively it must end cleanly, as a sanitizer's
        report would not let it. (Under an emulator the signal ends the emulator.)"""
        if self.process.poll() is not None:
            return
        self.process.send_signal(signal.SIGTERM)
        try:
            self.process.wait(timeout=20)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        if not UNDER_EMULATOR:
            assert self.process.returncode == 0, self.errors.read_text()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()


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
