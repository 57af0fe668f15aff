"""Headless Chromium for the browser suite, the benchmarks and scripts/screenshot, started the one
way this machine needs: no GPU, none of the browser's own traffic (updates, sync, safe browsing,
metrics and the like: a run reaches only the page it is given), a fresh profile removed once the
browser ends, and the sandbox off only when running as root, where Chromium refuses it.

Chromium and its driver are found on PATH, or named by LUMENCTL_CHROMIUM and
LUMENCTL_CHROMEDRIVER. Selenium is imported only when a browser starts, so that what merely
imports this module needs none."""

import os
import shutil
import tempfile
from contextlib import contextmanager

# What stops Chromium's own traffic and its first-run work.
QUIET = ["--disable-background-networking", "--disable-component-update", "--disable-sync",
         "--disable-default-apps", "--disable-extensions", "--disable-domain-reliability",
         "--disable-client-side-phishing-detection", "--no-default-browser-check",
         "--no-first-run", "--disable-quic"]


def programs() -> tuple[str, str] | None:
    """Chromium and chromedriver, or nothing when either is missing."""
    chromium = os.environ.get("LUMENCTL_CHROMIUM") or shutil.which("chromium")
    driver = os.environ.get("LUMENCTL_CHROMEDRIVER") or shutil.which("chromedriver")
    return (chromium, driver) if chromium and driver else None


MISSING = "needs chromium and chromedriver on PATH, or LUMENCTL_CHROMIUM and LUMENCTL_CHROMEDRIVER"


@contextmanager
def browser(window: tuple[int, int], scale: float = 1, scrollbars: bool = True):
    """Headless Chromium driven by Selenium, its window `window` CSS pixels wide and high, at
    device scale factor `scale`, with or without scrollbars; it ends with the block."""
    from selenium import webdriver
    from selenium.webdriver.chrome.options import Options
    from selenium.webdriver.chrome.service import Service

    found = programs()
    if found is None:
        raise RuntimeError(MISSING)
    chromium, driver = found
    profile = tempfile.mkdtemp(prefix="lumenctl-chromium-")
    options = Options()
    options.binary_location = chromium
    for argument in ["--headless=new", "--disable-gpu", *QUIET, f"--user-data-dir={profile}",
                     f"--window-size={window[0]},{window[1]}",
                     f"--force-device-scale-factor={scale:g}"]:
        options.add_argument(argument)
    if not scrollbars:
        options.add_argument("--hide-scrollbars")
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    try:
        chrome = webdriver.Chrome(options=options, service=Service(driver))
        try:
            yield chrome
        finally:
            chrome.quit()
    finally:
        shutil.rmtree(profile, ignore_errors=True)
