"""How the browser suite reads what the page of a simulator shows (tests/shared/simulator.py
starts the simulators).

LUMENCTL_COMMAND names lumenctl (default build/debug/lumenctl); LUMENPANEL_COMMAND the
simulator, which may carry a prefix such as an emulator (default: beside lumenctl).
"""

import io
import math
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
# The browser's window, in CSS pixels, as conftest.py opens it.
WINDOW = (1400, 1000)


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


def set_ratio(browser, ratio: float, window: tuple[int, int] = WINDOW) -> None:
    """Makes the page's device pixel ratio `ratio`, in a window of `window` CSS pixels. Chromium
    tells a page of an emulated ratio that changes only when the one before it was cleared, and
    only when the page's style sheet holds a media query of the viewport (the view's does)."""
    clear_ratio(browser)
    browser.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
        "width": window[0], "height": window[1], "deviceScaleFactor": ratio, "mobile": False})


def clear_ratio(browser) -> None:
    browser.execute_cdp_cmd("Emulation.clearDeviceMetricsOverride", {})


def drawn(browser) -> bool:
    """Whether every face near the viewport is drawn, and drawn as the page's state is now."""
    return browser.execute_script(
        "return view.seen.size > 0 && view.dirty.size === 0 && view.changed.size === 0"
        " && [...view.seen].every(i => view.elements[i].canvas)"
        " && new Promise(done => requestAnimationFrame(() => requestAnimationFrame("
        " () => done(view.dirty.size === 0))))")


def laid_out(browser, ratio: float) -> bool:
    """Whether the page has laid its faces out for its width and `ratio`, and drawn them."""
    return browser.execute_script(
        "return view.ratio === arguments[0]"
        " && view.layoutWidth === document.querySelector('main').clientWidth", ratio) and drawn(
            browser)


def canvas_box(browser, address: str) -> tuple[int, int, int, int]:
    """The device pixels of a screenshot that a panel's canvas covers, wholly: left, top, right
    and bottom."""
    canvas = browser.find_element(By.CSS_SELECTOR, f"{panel_selector(address)} .face canvas")
    rect, ratio = browser.execute_script(
        "return [arguments[0].getBoundingClientRect().toJSON(), devicePixelRatio]", canvas)
    return (math.ceil(rect["x"] * ratio), math.ceil(rect["y"] * ratio),
            math.floor((rect["x"] + rect["width"]) * ratio),
            math.floor((rect["y"] + rect["height"]) * ratio))


def screenshot(browser) -> Image.Image:
    """What the window shows, in device pixels."""
    return Image.open(io.BytesIO(browser.get_screenshot_as_png())).convert("RGB")


def face_luminance(browser, address: str, image: Image.Image) -> float:
    """The mean luminance, 0 to 255, of a panel's LEDs as a screenshot shows them."""
    pixels = image.convert("L").crop(canvas_box(browser, address)).getdata()
    return sum(pixels) / len(pixels)


def expected_leds(browser, texts: list[str]) -> list[list[bool]]:
    """Which LEDs of a face showing `texts` from its first shown line the page's font lights,
    row by row: one unlit LED around the lines, each line cut at the face's width."""
    font, columns, lines = browser.execute_script(
        "return [view.font, view.columns, shownLines()]")
    width, height = font["width"], font["height"]
    leds = [[False] * (columns * width + 2) for _ in range(lines * height + 2)]
    for line, text in enumerate(texts[:lines]):
        for at, character in enumerate(text[:columns]):
            rows = font["glyphs"].get(str(ord(character)), font["glyphs"][str(0xFFFD)])
            for y, bits in enumerate(rows):
                for x in range(width):
                    leds[1 + line * height + y][1 + at * width + x] = bool(
                        bits & (1 << (width - 1 - x)))
    return leds


def shown_leds(browser, address: str, image: Image.Image | None = None) -> list[list[bool]]:
    """Which LEDs of a panel's face a screenshot (taken now, unless given) shows lit, read at the
    centre of each LED: its square of the face's pitch in device pixels, from where the canvas
    begins on the screen."""
    canvas = browser.find_element(By.CSS_SELECTOR, f"{panel_selector(address)} .face canvas")
    pitch, ratio, across, down = browser.execute_script(
        "const leds = faceLeds(); return [view.pitch, devicePixelRatio, leds.across, leds.down]")
    rect = browser.execute_script("return arguments[0].getBoundingClientRect().toJSON()", canvas)
    image = image or screenshot(browser)
    # The face's frame is black; the canvas begins with its first pixel that is not.
    middle_y = round((rect["y"] + rect["height"] / 2) * ratio)
    middle_x = round((rect["x"] + rect["width"] / 2) * ratio)
    left = next(x for x in range(int(rect["x"] * ratio) - 2, middle_x)
                if image.getpixel((x, middle_y)) != (0, 0, 0))
    top = next(y for y in range(int(rect["y"] * ratio) - 2, middle_y)
               if image.getpixel((middle_x, y)) != (0, 0, 0))
    centre = (pitch - 1) // 2

    def lit(row, column):
        r, _, b = image.getpixel((left + column * pitch + centre, top + row * pitch + centre))
        return r >= 70 and r - b >= 50
    return [[lit(row, column) for column in range(across)] for row in range(down)]


def mismatches(shown: list[list[bool]], expected: list[list[bool]]) -> list[tuple[int, int]]:
    """The LEDs, as (row, column), that are lit where they should not be or dark where they
    should be lit."""
    return [(row, column) for row, line in enumerate(expected) for column, want in enumerate(line)
            if shown[row][column] != want]
