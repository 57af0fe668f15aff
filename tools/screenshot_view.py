#!/usr/bin/env python3
"""Saves a screenshot of lumenpanel's view, as headless Chromium shows it at a device pixel ratio
of 1 (each LED on whole pixels), once its stream is live, every request it was told of is in the
log and its faces are drawn. Usage: screenshot_view.py URL REQUESTS PNG"""

import os
import shutil
import sys
import tempfile

from selenium import webdriver
from selenium.webdriver.chrome.options import Options
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait


def main():
    url, requests, output = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    profile = tempfile.mkdtemp(prefix="lumenpanel-screenshot-")
    options = Options()
    options.binary_location = shutil.which("chromium")
    for argument in ["--headless=new", "--disable-background-networking",
                     "--disable-component-update", "--disable-sync", "--no-first-run",
                     "--disable-gpu", "--disable-quic", f"--user-data-dir={profile}",
                     "--window-size=1280,760", "--force-device-scale-factor=1",
                     "--hide-scrollbars"]:
        options.add_argument(argument)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    browser = webdriver.Chrome(options=options, service=Service(shutil.which("chromedriver")))
    try:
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
    finally:
        browser.quit()
        shutil.rmtree(profile, ignore_errors=True)


if __name__ == "__main__":
    main()
