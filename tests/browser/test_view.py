"""What a person sees in the view: the texts as text and as lit LEDs, the brightness (full
until it is set) and the display, accented letters, the log's explanations (texts as text,
invalid requests marked, the right panel and parameter, newest first, junk cut short), a
restart of the simulator, and a wall of a thousand panels."""

import asyncio
import socket

import pytest
from selenium.webdriver.common.by import By

from frames import ACK_COMMAND, decode, request, wrap, write_variable
from simulator import consecutive_free_ports
from view import (UNDER_EMULATOR, clear_ratio, drawn, expected_leds, face_luminance, free_port,
                  laid_out, line_text, lit_pixels, mismatches, open_view, panel_selector,
                  screenshot, set_ratio, shown_leds, wait_for)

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
    assert [item.get_attribute("textContent") for item in others] == ["#4 Departures"]
    caption = browser.find_element(By.CSS_SELECTOR, f"{panel_selector(address)} .others-caption")
    assert caption.is_displayed() and caption.text == "Other variables"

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


def light(value: int) -> float:
    """The light of an sRGB value, 0 to 1."""
    v = value / 255
    return v / 12.92 if v <= 0.04045 else ((v + 0.055) / 1.055) ** 2.4


def word_on_face(browser, address) -> str:
    return browser.execute_script(
        "return getComputedStyle(arguments[0], '::after').content",
        browser.find_element(By.CSS_SELECTOR, f"{panel_selector(address)} .screen"))


def test_leds_follow_the_brightness_and_the_display(browser, simulator):
    panel = simulator()
    open_view(browser, panel)
    address = panel.hosts[0]
    face = f"{panel_selector(address)} .face"
    panel.lumenctl("write-line", "1", "Brightness")
    shown(browser, address, 1, "Brightness")
    reds = {}
    for percent in (100, 50, 0):
        panel.lumenctl("set-brightness", str(percent))
        wait_for(browser, lambda b: b.find_element(By.CSS_SELECTOR, face)
                 .get_attribute("data-brightness") == str(percent))
        reds[percent] = wait_for(browser, lambda b: brightest_red(b, address))
        wait_for(browser, lambda b: brightest_red(b, address) == reds[percent])
    # The LEDs' light grows in proportion to the brightness, from a glow still lit at 0.
    assert reds[100] > reds[50] > reds[0]
    half = (light(reds[50]) - light(reds[0])) / (light(reds[100]) - light(reds[0]))
    assert 0.45 <= half <= 0.55, reds
    assert word_on_face(browser, address) == "none"

    panel.lumenctl("display-off")
    wait_for(browser, lambda b: not lit_pixels(b, address, 1), "the face stays lit")
    assert browser.find_element(By.CSS_SELECTOR, face).get_attribute("data-display") == "off"
    assert word_on_face(browser, address) == '"display off"'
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
    # The legend, one entry for each look that the simulator's list of a frame's parts gives,
    # each a byte of that look and what it is; every byte in the log looks as its entry says.
    legend = browser.find_elements(By.CSS_SELECTOR, "#legend li .meaning")
    assert [item.text for item in legend] == [
        "outside a frame", "delimiters", "lead bytes", "command", "parameter", "data length",
        "data", "checksum", "content too short for a request", "escape pair"]
    unlike = browser.execute_script(
        "const looks = new Map([...document.querySelectorAll('#legend li')].map(item =>"
        " [item.querySelector('.meaning').textContent, getComputedStyle(item.querySelector('.byte'))]));"
        "return [...arguments[0].querySelectorAll('.byte')].filter(byte => {"
        " const role = view.roles.find(r => byte.classList.contains('role-' + r.name));"
        " const [style, legend] = [getComputedStyle(byte), looks.get(role.legend)];"
        " return style.color !== legend.color"
        "  || style.textDecorationLine !== legend.textDecorationLine"
        "  || byte.classList.contains('escaped')"
        "   && style.outlineStyle !== looks.get('escape pair').outlineStyle;"
        "}).map(byte => byte.textContent)", entry)
    assert unlike == []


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
    assert [item.get_attribute("textContent") for item in others] == ["#7 Second"]


@pytest.mark.parametrize("junk, rest", [
    # The most a request may take without an end delimiter: one request, refused.
    (bytes(65536), "and 65024 more bytes"),
    # One byte past those listed, in the server's words.
    (bytes(512) + b"\xc1", "and 1 more byte"),
], ids=["64 KiB", "one byte past"])
def test_junk_is_shown_by_its_first_bytes(browser, simulator, junk, rest):
    panel = simulator()
    open_view(browser, panel)
    send(panel.hosts[0], junk)
    entry = wait_for(browser, lambda b: log_entries(b))[0]
    assert len(entry.find_elements(By.CSS_SELECTOR, ".byte")) == 512
    assert entry.find_element(By.CSS_SELECTOR, ".unexplained").text == rest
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
        # A larger window never draws a smaller face, and the face always fits the page.
        widths = []
        for window in [(800, 600), (1024, 768), (1280, 800), (1400, 1000), (1920, 1080)]:
            set_ratio(browser, 1, window)
            wait_for(browser, lambda b: laid_out(b, 1), f"the page in {window}")
            width, overflows = browser.execute_script(
                "const face = document.querySelector('.face');"
                "return [face.querySelector('canvas').width,"
                " face.scrollWidth > face.clientWidth"
                " || document.documentElement.scrollWidth > innerWidth]")
            assert not overflows, window
            widths.append(width)
        assert widths == sorted(widths) and widths[0] < widths[-1], widths
    finally:
        clear_ratio(browser)


def test_a_long_line_is_cut_at_the_faces_edge_marked_and_listed_in_full(browser, simulator):
    panel = simulator("--columns", "12")
    address = panel.hosts[0]
    long = "Praha hl.n. 10:15 Brno 11:40 Ostrava 12:05 Olomouc 12:55 Zlín 13:30."
    # As long as a line holds, and one character more.
    texts = [long, "Žďár hl.n. 9", "Žďár hl.n. 10"]
    open_view(browser, panel)
    face = f"{panel_selector(address)} .face"
    width = browser.find_element(By.CSS_SELECTOR, f"{face} .screen").size["width"]
    panel.lumenctl("write-lines", *texts)
    shown(browser, address, 1, long)  # the whole text, over the LEDs it was cut to
    shown(browser, address, 3, texts[2])
    wait_for(browser, drawn)
    assert mismatches(shown_leds(browser, address), expected_leds(browser, texts)) == []
    # The face keeps its width, and only the long line carries the mark.
    assert browser.find_element(By.CSS_SELECTOR, f"{face} .screen").size["width"] == width
    marks = browser.execute_script(
        "return [...arguments[0].querySelectorAll('.line')].map(line =>"
        " getComputedStyle(line, '::after').content)",
        browser.find_element(By.CSS_SELECTOR, face))
    assert marks[0] not in ("none", "normal", "") and marks[1] == "none" and marks[2] == marks[0]
    full = browser.find_elements(By.CSS_SELECTOR, f"{panel_selector(address)} .full li")
    assert [item.get_attribute("textContent") for item in full] == [
        f"#1 {long}", f"#3 {texts[2]}"]


SHOWN_ADDRESSES = ("[...document.querySelectorAll('article.panel:not([hidden])')]"
                   ".map(a => a.dataset.address)")
LOGGED_ADDRESSES = ("[...document.querySelectorAll('#log li:not([hidden]) .address')]"
                    ".map(a => a.textContent)")


def shown_addresses(browser) -> list[str]:
    return browser.execute_script(f"return {SHOWN_ADDRESSES}")


def logged_addresses(browser) -> list[str]:
    return browser.execute_script(f"return {LOGGED_ADDRESSES}")


# The filter's wall: each panel's text, and what else it was sent.
FILTERED = ["Gate 0 Žďár nad Sázavou", "Gate 1 Plzeň hl.n.", "Gate 2 Łódź Fabryczna", "Platform 9",
            "Gate 4", "Gate 5"]


def test_the_filter_and_a_chosen_panel_narrow_the_wall_and_the_log(browser, simulator):
    first = consecutive_free_ports(6)
    fleet = simulator(listen=f"127.0.0.1:{first}", panels=6)
    open_view(browser, fleet)
    assert browser.find_element(By.ID, "summary").text == (
        f"6 panels on 127.0.0.1:{first}\u2013{first + 5}")
    layout = browser.find_element(By.ID, "layout")
    assert layout.get_attribute("aria-pressed") == "true"  # a fleet opens as a compact wall
    for number, text in enumerate(FILTERED):
        fleet.lumenctl("write-line", "1", text, panel=number)
    fleet.lumenctl("display-off", panel=1)
    fleet.lumenctl("set-brightness", "30", panel=2)
    send(fleet.hosts[4], request(0x42, 0))  # a command no panel knows: refused
    send(fleet.hosts[5], wrap(b"\x01\x80junk"))  # a wrong checksum: invalid
    wait_for(browser, lambda b: len(log_entries(b)) == 10)
    # Each face tells its panel's state, on the compact wall too.
    states = browser.execute_script(
        "return [...document.querySelectorAll('article.panel')].map(a => [a.querySelector("
        "'.marks').textContent, getComputedStyle(a.querySelector('.screen'), '::after').content])")
    assert states == [["", "none"], ["", '"display off"'], ["30%", "none"], ["", "none"],
                      ["refused", "none"], ["invalid", "none"]]
    wait_for(browser, lambda b: not lit_pixels(b, fleet.hosts[1], 1), "the panel off is lit")

    search = browser.find_element(By.ID, "filter")
    search.send_keys("platform")  # typed once; the other cases are put in at once, as pasted
    wait_for(browser, lambda b: shown_addresses(b) == [fleet.hosts[3]], "the wall for platform")
    cases = [("platform", [3]), (fleet.hosts[5].split(":")[1], [5]), ("gate", [0, 1, 2, 4, 5]),
             ("nowhere", []), ("zdar", [0]), ("ŽĎÁR nad", [0]), ("plzen hl.n", [1]),
             ("LODZ", [2]), ("is:off", [1]), ("is:dim", [2]), ("is:refused", [4, 5]),
             ("is:invalid", [5]), ("gate is:dim", [2]), ("is:off is:dim", []),
             ("is:lost", []), (" ", [0, 1, 2, 3, 4, 5])]
    for text, panels in cases:
        walled, logged, count = browser.execute_script(
            "arguments[0].value = arguments[1];"
            " arguments[0].dispatchEvent(new Event('input'));"
            f" return [{SHOWN_ADDRESSES}, {LOGGED_ADDRESSES},"
            " document.getElementById('shown-count').textContent]", search, text)
        hosts = [fleet.hosts[number] for number in panels]
        assert (walled, sorted(set(logged))) == (hosts, sorted(hosts)), text
        assert count == (f"{len(panels)} of 6 panels match" if text.strip() else ""), text

    chosen = browser.find_element(By.CSS_SELECTOR, panel_selector(fleet.hosts[2]))
    chosen.click()
    wait_for(browser, lambda b: logged_addresses(b) == [fleet.hosts[2]] * 2)
    assert shown_addresses(browser) == fleet.hosts  # the wall stays whole
    assert browser.find_element(By.ID, "scope-text").text == f"Requests to {fleet.hosts[2]}"
    fleet.lumenctl("set-brightness", "40", panel=4)
    fleet.lumenctl("set-brightness", "60", panel=2)
    wait_for(browser, lambda b: logged_addresses(b) == [fleet.hosts[2]] * 3)
    # The chosen panel again, or the way back, widens the log to every panel's requests.
    for widen in (chosen, browser.find_element(By.ID, "all-panels")):
        assert "chosen" in chosen.get_attribute("class")
        widen.click()
        wait_for(browser, lambda b: len(logged_addresses(b)) == 12)
        assert "chosen" not in chosen.get_attribute("class")
        assert not browser.find_element(By.ID, "log-scope").is_displayed()
        chosen.click()
        wait_for(browser, lambda b: logged_addresses(b) == [fleet.hosts[2]] * 3)

    layout.click()  # full faces, with each panel's state beneath
    assert layout.get_attribute("aria-pressed") == "false"
    state = f"{panel_selector(fleet.hosts[4])} .state"
    wait_for(browser, lambda b: b.find_element(By.CSS_SELECTOR, state).is_displayed())
    assert browser.find_element(By.CSS_SELECTOR, state).text == (
        "display on · brightness 40% · 2 requests · last request applied")


def test_the_compact_wall_is_on_whole_device_pixels_and_as_bright_at_any_ratio(
        browser, browsers_at, simulator):
    fleet = simulator(panels=5)
    address = fleet.hosts[0]
    fleet.lumenctl("write-lines", SHARP, CZECH, POLISH)
    # Whole ratios emulated in the suite's browser, the others in browsers of their own; in a
    # small window, whose screenshots take less time.
    window = (640, 480)
    pages = {1: browser, 2: browser, **browsers_at(window, 1.25, 1.5)}
    luminance = {}
    try:
        for ratio, page in pages.items():
            if page is browser:
                set_ratio(browser, ratio, window)
            if ratio in (1, 1.25, 1.5):
                open_view(page, fleet)
                shown(page, address, 3, POLISH)
            wait_for(page, lambda b: laid_out(b, ratio), f"the wall at {ratio}")
            compact, pitch = page.execute_script("return [view.compact, view.pitch]")
            assert compact and pitch == int(pitch), f"{pitch} device pixels at {ratio}"
            expected = expected_leds(page, [SHARP, CZECH, POLISH])
            image = screenshot(page)
            assert mismatches(shown_leds(page, address, image), expected) == [], f"ratio {ratio}"
            luminance[ratio] = face_luminance(page, address, image)
        assert all(abs(value / luminance[1] - 1) <= 0.2 for value in luminance.values()), luminance
    finally:
        clear_ratio(browser)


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
