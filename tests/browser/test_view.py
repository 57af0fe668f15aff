"""What a person sees in the view: the texts as text and as lit LEDs, the brightness (full
until it is set) and the display, accented letters, the log's explanations (texts as text,
invalid requests marked, the right panel and parameter, newest first, junk cut short), a
restart of the simulator, and a wall of a thousand panels."""

import asyncio
import socket

import pytest
from selenium.webdriver.common.by import By

from frames import ACK_COMMAND, decode, wrap, write_variable
from simulator import consecutive_free_ports
from view import (UNDER_EMULATOR, clear_ratio, drawn, expected_leds, free_port, line_text,
                  lit_pixels, mismatches, open_view, panel_selector, set_ratio, shown_leds,
                  wait_for)

CZECH = "P\u0159\u00edli\u0161 \u017elu\u0165ou\u010dk\u00fd k\u016f\u0148"
POLISH = "Za\u017c\u00f3\u0142\u0107 g\u0119\u015bl\u0105 ja\u017a\u0144"


def shown(browser, address, variable, text):
    wait_for(browser, lambda b: line_text(b, address, variable) == text,
             f"line {variable} does not show {text!r}")


@pytest.mark.emulated
def test_texts_appear_as_text_and_as_lit_leds_and_go_with_clear_lines(browser, simulator):
    panel = simulator()
    open_view(browser, panel)
    address = panel.hosts[0]
    panel.lumenctl("write-lines", "Praha hl.n. 10:15", CZECH, POLISH)
    panel.lumenctl("write-line", "4", "Departures")
    for variable, text in enumerate(["Praha hl.n. 10:15", CZECH, POLISH], start=1):
        shown(browser, address, variable, text)
        wait_for(browser, lambda b: lit_pixels(b, address, variable), f"line {variable} is dark")
    others = browser.find_elements(By.CSS_SELECTOR, f"{panel_selector(address)} .others li")
    assert [item.get_attribute("textContent") for item in others] == ["4 Departures"]

    panel.lumenctl("clear-lines")
    for variable in (1, 2, 3):
        shown(browser, address, variable, "")
        wait_for(browser, lambda b: not lit_pixels(b, address, variable),
                 f"line {variable} is still lit")


def test_accented_letters_light_their_accents(browser, simulator):
    # The same words without their accents light fewer LEDs: the accents are drawn.
    plain = {CZECH: "Prilis zlutoucky kun", POLISH: "Zazolc gesla jazn"}
    panel = simulator()
    open_view(browser, panel)
    address = panel.hosts[0]
    for text, without in plain.items():
        panel.lumenctl("write-lines", text, without)
        shown(browser, address, 1, text)
        shown(browser, address, 2, without)
        accented = wait_for(browser, lambda b: len(lit_pixels(b, address, 1)))
        bare = wait_for(browser, lambda b: len(lit_pixels(b, address, 2)))
        assert accented > bare, text


def brightest_red(browser, address):
    return max(r for r, _, _ in lit_pixels(browser, address, 1))


def send(host: str, *frames: bytes) -> None:
    """Sends each frame to the panel at `host` and waits for its reply."""
    address, port = host.rsplit(":", 1)
    with socket.create_connection((address, int(port)), timeout=15) as connection:
        for frame in frames:
            connection.sendall(frame)
            replies = b""
            while not replies.endswith(b"\xc1"):
                replies += connection.recv(4096)


def log_entries(browser):
    return browser.find_elements(By.CSS_SELECTOR, "#log li")


def log_meanings(browser) -> list[str]:
    return browser.execute_script(
        "return [...document.querySelectorAll('#log li .meaning')].map(m => m.textContent)")


def test_a_brightness_never_set_is_drawn_as_full(browser, simulator):
    panel = simulator()
    open_view(browser, panel)
    address = panel.hosts[0]
    face = f"{panel_selector(address)} .face"
    panel.lumenctl("write-line", "1", "Never set")
    shown(browser, address, 1, "Never set")
    never_set = wait_for(browser, lambda b: brightest_red(b, address))
    wait_for(browser, lambda b: brightest_red(b, address) == never_set)
    panel.lumenctl("set-brightness", "100")
    wait_for(browser, lambda b: b.find_element(By.CSS_SELECTOR, face)
             .get_attribute("data-brightness") == "100")
    assert wait_for(browser, lambda b: brightest_red(b, address)) == never_set
    panel.lumenctl("set-brightness", "50")
    wait_for(browser, lambda b: brightest_red(b, address) < never_set, "50% is as bright as full")


def test_leds_follow_the_brightness_and_the_display(browser, simulator):
    panel = simulator()
    open_view(browser, panel)
    address = panel.hosts[0]
    face = f"{panel_selector(address)} .face"
    panel.lumenctl("write-line", "1", "Brightness")
    shown(browser, address, 1, "Brightness")
    reds = {}
    for percent in (100, 20):
        panel.lumenctl("set-brightness", str(percent))
        wait_for(browser, lambda b: b.find_element(By.CSS_SELECTOR, face)
                 .get_attribute("data-brightness") == str(percent))
        reds[percent] = wait_for(browser, lambda b: brightest_red(b, address))
        wait_for(browser, lambda b: brightest_red(b, address) == reds[percent])
    assert reds[100] > reds[20]

    panel.lumenctl("display-off")
    wait_for(browser, lambda b: not lit_pixels(b, address, 1), "the face stays lit")
    assert browser.find_element(By.CSS_SELECTOR, face).get_attribute("data-display") == "off"
    assert line_text(browser, address, 1) == "Brightness"  # held, and still in the page
    panel.lumenctl("display-on")
    wait_for(browser, lambda b: lit_pixels(b, address, 1), "the face stays dark")


def test_every_request_is_explained_in_the_log(browser, simulator):
    panel = simulator()
    open_view(browser, panel)
    panel.lumenctl("set-brightness", "50")
    entry = wait_for(browser, lambda b: b.find_elements(By.CSS_SELECTOR, "#log li"))[0]
    assert entry.find_element(By.CSS_SELECTOR, ".command").text == "brightness 0xC0"
    assert entry.find_element(By.CSS_SELECTOR, ".meaning").text == "brightness 50%"
    command = entry.find_element(By.CSS_SELECTOR, ".byte.role-command")
    assert command.text == "1B E0"
    assert "escaped" in command.get_attribute("class")
    assert "escape pair for 0xC0" in command.get_attribute("title")
    checksum = entry.find_elements(By.CSS_SELECTOR, ".byte.role-checksum")
    assert [byte.text for byte in checksum] == ["01", "75"]
    assert entry.find_element(By.CSS_SELECTOR, ".verdict").text == (
        "checksum 0x0175 ok · reply ACK 0x08")
    # The legend, one entry for each look that the simulator's list of a frame's parts gives.
    legend = browser.find_elements(By.CSS_SELECTOR, "#legend .byte")
    assert [item.text for item in legend] == [
        "outside a frame", "delimiters", "lead bytes", "command", "parameter", "data length",
        "data", "checksum", "content too short for a request", "escape pair"]


@pytest.mark.emulated
def test_the_log_shows_texts_as_text_and_marks_invalid_requests(browser, simulator):
    panel = simulator()
    open_view(browser, panel)
    markup = '<b>bold</b> & "q" \\ \x1f\x7f'
    bad_checksum = wrap(bytes([0x01, 0x80, 0xA0, 0, 0, 4, 0xFF, 0, 0xFE, 1, 0x03, 0x23]))
    send(panel.hosts[0], write_variable(1, markup), bad_checksum)
    wait_for(browser, lambda b: len(log_entries(b)) == 2)
    invalid, written = log_entries(browser)
    assert written.find_element(By.CSS_SELECTOR, ".meaning").get_attribute("textContent") == (
        'variable 1 = "<b>bold</b> & \\"q\\" \\\\ \\x1f\\x7f"')
    assert not browser.find_elements(By.CSS_SELECTOR, "#log b")
    assert line_text(browser, panel.hosts[0], 1) == markup
    assert "invalid" in invalid.get_attribute("class")
    assert "invalid" not in written.get_attribute("class")
    red = "rgba(255, 119, 119, 1)"
    assert invalid.find_element(By.CSS_SELECTOR, ".meaning").value_of_css_property("color") == red
    assert written.find_element(By.CSS_SELECTOR, ".meaning").value_of_css_property("color") != red
    assert invalid.find_element(By.CSS_SELECTOR, ".verdict .wrong").text == (
        "checksum 0x0323 wrong, the body sums to 0x0322")


def test_the_log_is_newest_first_after_a_burst_and_after_a_reload(browser, simulator):
    panel = simulator()
    open_view(browser, panel)
    texts = [f"burst {number}" for number in range(1, 13)]
    panel.lumenctl("write-lines", *texts)
    newest_first = [f'variable {number} = "burst {number}"' for number in range(12, 0, -1)]
    wait_for(browser, lambda b: log_meanings(b) == newest_first, "the burst is out of order")
    open_view(browser, panel)
    wait_for(browser, lambda b: log_meanings(b) == newest_first, "the kept log is out of order")


def test_a_fleets_log_names_the_panel_and_the_parameter(browser, simulator):
    fleet = simulator(panels=3)
    open_view(browser, fleet)
    fleet.lumenctl("write-line", "7", "Second", panel=1)
    fleet.lumenctl("set-brightness", "30", panel=2)
    wait_for(browser, lambda b: len(log_entries(b)) == 2)
    brightness, write = log_entries(browser)
    assert brightness.find_element(By.CSS_SELECTOR, ".address").text == fleet.hosts[2]
    assert brightness.find_element(By.CSS_SELECTOR, ".command").text == "brightness 0xC0"
    assert write.find_element(By.CSS_SELECTOR, ".address").text == fleet.hosts[1]
    assert write.find_element(By.CSS_SELECTOR, ".parameter").text == "parameter 0x0107"
    assert write.find_element(By.CSS_SELECTOR, ".meaning").text == 'variable 7 = "Second"'
    shown(browser, fleet.hosts[1], 1, "")
    others = browser.find_elements(By.CSS_SELECTOR, f"{panel_selector(fleet.hosts[1])} .others li")
    assert [item.get_attribute("textContent") for item in others] == ["7 Second"]


def test_junk_is_shown_by_its_first_bytes(browser, simulator):
    panel = simulator()
    open_view(browser, panel)
    # The most a request may take without an end delimiter: one request, refused.
    send(panel.hosts[0], bytes(65536))
    entry = wait_for(browser, lambda b: log_entries(b))[0]
    assert len(entry.find_elements(By.CSS_SELECTOR, ".byte")) == 512
    assert entry.find_element(By.CSS_SELECTOR, ".unexplained").text == "and 65024 more bytes"
    assert "invalid" in entry.get_attribute("class")


@pytest.mark.parametrize("options, reply, applied", [
    (["--garble"], "reply ACK 0x08 with a wrong checksum (--garble)", True),
    (["--delay", "300"], "reply ACK 0x08 after 300 ms (--delay)", True),
    (["--reply-command", "21"], "reply refusal 0x15 (--reply-command)", False),
])
def test_fault_modes_are_shown(browser, simulator, options, reply, applied):
    panel = simulator(*options)
    open_view(browser, panel)
    address = panel.hosts[0]
    try:
        panel.lumenctl("write-line", "1", "Faulty")
    except AssertionError:
        assert not applied  # a refusal fails the run
    verdict = wait_for(browser, lambda b: b.find_elements(By.CSS_SELECTOR, "#log li .verdict"))
    assert verdict[0].text.endswith(reply)
    assert line_text(browser, address, 1) == ("Faulty" if applied else "")


@pytest.mark.emulated
def test_the_page_reconnects_when_the_simulator_restarts(browser, simulator):
    web = f"127.0.0.1:{free_port()}"
    first = simulator(web=web)
    open_view(browser, first)
    first.lumenctl("write-line", "1", "Before")
    shown(browser, first.hosts[0], 1, "Before")
    first.stop()
    wait_for(browser, lambda b: b.find_element(By.ID, "connection").text == "reconnecting…")
    second = simulator(web=web)
    second.lumenctl("write-line", "1", "After")
    shown(browser, second.hosts[0], 1, "After")
    assert browser.find_element(By.ID, "connection").text == "live"


async def write_each(hosts: list[str], text_of) -> None:
    """Writes variable 1 of every panel at once, as many clients would."""
    async def one(number, host):
        address, port = host.rsplit(":", 1)
        reader, writer = await asyncio.open_connection(address, int(port))
        writer.write(write_variable(1, text_of(number)))
        await writer.drain()
        assert decode(await reader.readuntil(b"\xc1")).command == ACK_COMMAND
        writer.close()
    await asyncio.gather(*(one(number, host) for number, host in enumerate(hosts, start=1)))


@pytest.mark.skipif(UNDER_EMULATOR, reason="a thousand listeners are for the native build")
def test_a_wall_of_a_thousand_panels_renders_and_updates(browser, simulator):
    fleet = simulator(panels=1000)
    open_view(browser, fleet)
    addresses = browser.execute_script(
        "return [...document.querySelectorAll('article.panel')].map(a => a.dataset.address)")
    assert addresses == fleet.hosts
    asyncio.run(write_each(fleet.hosts, lambda number: f"Panel {number}"))
    texts = "return [...document.querySelectorAll('.line[data-variable=\"1\"] .text')]" \
            ".map(t => t.textContent)"
    expected = [f"Panel {number}" for number in range(1, 1001)]
    wait_for(browser, lambda b: b.execute_script(texts) == expected, "the wall did not update")
    last = fleet.hosts[-1]
    browser.execute_script("arguments[0].scrollIntoView()",
                           browser.find_element(By.CSS_SELECTOR, panel_selector(last)))
    wait_for(browser, lambda b: lit_pixels(b, last, 1), "the last panel is dark")
    assert not lit_pixels(browser, last, 2)


# Letters whose thin columns a face between device pixels loses: "Gate 1" read as "Lale :", the
# j of "jaźń" went, and the periods and the colon came out as crosses.
SHARP = "Gate 1: jaźń. il|!"


def test_every_led_of_the_font_shows_at_any_device_pixel_ratio(browser, simulator):
    panel = simulator()
    address = panel.hosts[0]
    panel.lumenctl("write-lines", SHARP, CZECH, POLISH)
    try:
        for ratio in (1, 1.25, 2):
            set_ratio(browser, ratio)
            if ratio == 1:
                open_view(browser, panel)
                shown(browser, address, 3, POLISH)
            # The page follows a change of the ratio without a reload.
            wait_for(browser, lambda b: b.execute_script("return view.ratio") == ratio)
            wait_for(browser, drawn)
            pitch = browser.execute_script("return view.pitch")
            assert pitch == int(pitch) and pitch >= ratio, f"{pitch} device pixels at {ratio}"
            expected = expected_leds(browser, [SHARP, CZECH, POLISH])
            assert mismatches(shown_leds(browser, address), expected) == [], f"ratio {ratio}"
    finally:
        clear_ratio(browser)


def test_a_long_line_is_cut_at_the_faces_edge_marked_and_listed_in_full(browser, simulator):
    panel = simulator("--columns", "12")
    address = panel.hosts[0]
    long = "Praha hl.n. 10:15 Brno 11:40 Ostrava 12:05 Olomouc 12:55 Zlín 13:30."
    open_view(browser, panel)
    face = f"{panel_selector(address)} .face"
    width = browser.find_element(By.CSS_SELECTOR, f"{face} .screen").size["width"]
    panel.lumenctl("write-lines", long, "Short")
    shown(browser, address, 1, long)  # the whole text, over the LEDs it was cut to
    wait_for(browser, drawn)
    assert mismatches(shown_leds(browser, address), expected_leds(browser, [long, "Short"])) == []
    # The face keeps its width, and only the long line carries the mark.
    assert browser.find_element(By.CSS_SELECTOR, f"{face} .screen").size["width"] == width
    marks = browser.execute_script(
        "return [...arguments[0].querySelectorAll('.line')].map(line =>"
        " getComputedStyle(line, '::after').content)",
        browser.find_element(By.CSS_SELECTOR, face))
    assert marks[0] not in ("none", "normal", "") and marks[1:] == ["none", "none"]
    full = browser.find_elements(By.CSS_SELECTOR, f"{panel_selector(address)} .full li")
    assert [item.get_attribute("textContent") for item in full] == [f"1 {long}"]


def shown_addresses(browser) -> list[str]:
    return browser.execute_script(
        "return [...document.querySelectorAll('article.panel:not([hidden])')]"
        ".map(a => a.dataset.address)")


def logged_addresses(browser) -> list[str]:
    return browser.execute_script(
        "return [...document.querySelectorAll('#log li:not([hidden]) .address')]"
        ".map(a => a.textContent)")


def test_the_filter_and_a_chosen_panel_narrow_the_wall_and_the_log(browser, simulator):
    first = consecutive_free_ports(6)
    fleet = simulator(listen=f"127.0.0.1:{first}", panels=6)
    open_view(browser, fleet)
    assert browser.find_element(By.ID, "summary").text == (
        f"6 panels on 127.0.0.1:{first}\u2013{first + 5}")
    layout = browser.find_element(By.ID, "layout")
    assert layout.get_attribute("aria-pressed") == "true"  # a fleet opens as a compact wall
    for number, host in enumerate(fleet.hosts):
        fleet.lumenctl("write-line", "1", "Platform 9" if number == 3 else f"Gate {number}",
                       panel=number)
    wait_for(browser, lambda b: len(log_entries(b)) == 6)
    search = browser.find_element(By.ID, "filter")
    cases = [("platform", [3]), (fleet.hosts[5].split(":")[1], [5]), ("gate", [0, 1, 2, 4, 5]),
             ("nowhere", [])]
    for text, panels in cases:
        search.clear()
        search.send_keys(text)
        hosts = [fleet.hosts[number] for number in panels]
        wait_for(browser, lambda b: shown_addresses(b) == hosts, f"the wall for {text!r}")
        assert sorted(logged_addresses(browser)) == sorted(hosts), text
        assert browser.find_element(By.ID, "shown-count").text == f"{len(panels)} of 6 panels"
    search.clear()
    search.send_keys(" ")  # blank: every panel again
    wait_for(browser, lambda b: shown_addresses(b) == fleet.hosts)

    browser.find_element(By.CSS_SELECTOR, panel_selector(fleet.hosts[2])).click()
    wait_for(browser, lambda b: logged_addresses(b) == [fleet.hosts[2]])
    assert shown_addresses(browser) == fleet.hosts  # the wall stays whole
    assert browser.find_element(By.ID, "scope-text").text == f"Requests to {fleet.hosts[2]}"
    fleet.lumenctl("set-brightness", "40", panel=4)
    fleet.lumenctl("set-brightness", "60", panel=2)
    wait_for(browser, lambda b: logged_addresses(b) == [fleet.hosts[2]] * 2)
    browser.find_element(By.ID, "all-panels").click()
    wait_for(browser, lambda b: len(logged_addresses(b)) == 8)
    assert not browser.find_element(By.ID, "log-scope").is_displayed()

    layout.click()  # full faces, with each panel's state beneath
    assert layout.get_attribute("aria-pressed") == "false"
    state = f"{panel_selector(fleet.hosts[2])} .state"
    wait_for(browser, lambda b: b.find_element(By.CSS_SELECTOR, state).is_displayed())


def canvases(browser) -> list[str]:
    """The addresses of the panels whose face has a canvas."""
    return browser.execute_script(
        "return [...document.querySelectorAll('article.panel')]"
        ".filter(a => a.querySelector('canvas')).map(a => a.dataset.address)")


def test_faces_outside_the_viewport_are_drawn_only_once_scrolled_to(browser, simulator):
    fleet = simulator(panels=30)
    open_view(browser, fleet)
    assert browser.find_element(By.ID, "summary").text == "30 panels on free ports of 127.0.0.1"
    browser.find_element(By.ID, "layout").click()  # full faces: a few fill the window
    asyncio.run(write_each(fleet.hosts, lambda number: f"Panel {number}"))
    first, last = fleet.hosts[0], fleet.hosts[-1]
    shown(browser, last, 1, "Panel 30")
    wait_for(browser, drawn)
    near = canvases(browser)
    assert first in near and last not in near and len(near) < len(fleet.hosts) / 2, near
    browser.execute_script("arguments[0].scrollIntoView()",
                           browser.find_element(By.CSS_SELECTOR, panel_selector(last)))
    wait_for(browser, lambda b: last in canvases(b) and first not in canvases(b),
             "the faces did not follow the scroll")
    wait_for(browser, lambda b: lit_pixels(b, last, 1), "the last panel is dark")


def test_a_face_of_many_lines_shows_a_few_and_scrolls_through_the_rest(browser, simulator):
    panel = simulator("--lines", "40")
    address = panel.hosts[0]
    texts = [f"Line {number}" for number in range(1, 41)]
    panel.lumenctl("write-lines", *texts)
    open_view(browser, panel)
    face = browser.find_element(By.CSS_SELECTOR, f"{panel_selector(address)} .face")

    def variables():
        return [int(line.get_attribute("data-variable"))
                for line in face.find_elements(By.CSS_SELECTOR, ".line")]
    shown_lines = variables()
    assert shown_lines == list(range(1, len(shown_lines) + 1)) and len(shown_lines) < 40
    wait_for(browser, drawn)
    # The canvas holds what is shown, whatever the count of lines.
    height = browser.execute_script(
        "return [arguments[0].querySelector('canvas').height, faceLeds().down * view.pitch]", face)
    assert height[0] == height[1]
    assert mismatches(shown_leds(browser, address), expected_leds(browser, texts)) == []
    browser.execute_script("arguments[0].scrollTop = arguments[0].scrollHeight", face)
    rest = list(range(41 - len(shown_lines), 41))
    wait_for(browser, lambda b: variables() == rest, "the face did not scroll")
    assert line_text(browser, address, 40) == "Line 40"
    wait_for(browser, drawn)
    assert mismatches(shown_leds(browser, address),
                      expected_leds(browser, texts[rest[0] - 1:])) == []
