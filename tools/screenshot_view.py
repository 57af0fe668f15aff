#!/usr/bin/env python3
"""Saves a screenshot of lumenpanel's view, as headless Chromium shows it at a device pixel ratio
of 1 (each LED on whole pixels), once its stream is live, every request it was told of is in the
log and its faces are drawn. Usage: screenshot_view.py URL REQUESTS PNG"""

import sys
from pathlib import Path

from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "tests/shared"))
import chromium  # noqa: E402

WINDOW = (1400, 760)


def main():
    url, requests, output = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    with chromium.browser(WINDOW, scrollbars=False) as browser:
        browser.get(url)
        WebDriverWait(browser, 20).until(
            lambda b: b.find_element(By.ID, "connection").text == "live"
            and len(b.find_elements(By.CSS_SELECTOR, "#log li")) == requests
            and b.execute_script("return document.readyState") == "complete")
        # The faces are drawn in the frames after their texts arrive, once they are seen.
        WebDriverWait(browser, 20).until(lambda b: b.execute_script(
            "return view.seen.size > 0 && view.dirty.size === 0 && view.changed.size === 0"
            " && [...view.seen].every(i => view.elements[i].canvas)"))
        browser.execute_script(
            "return new Promise(done => requestAnimationFrame(() => requestAnimationFrame(done)))")
        browser.save_screenshot(output)


if __name__ == "__main__":
    main()
