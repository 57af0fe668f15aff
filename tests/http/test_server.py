"""The view's server as scripts meet it: /state.json, the embedded files and nothing else,
the headers of every answer, HEAD, bad requests, too many connections, IPv6 and IPv4-mapped
views, and a warning when it is open beyond loopback."""

import gzip
import io
import json
import re
import socket
from pathlib import Path

import pytest
from PIL import PcfFontFile

from frames import request, wrap, write_variable
from view_client import (UNDER_EMULATOR, connect, get, read_head, send_frames, view_address)


@pytest.mark.emulated
def test_state_json(simulator):
    fleet = simulator(panels=2)
    first, second = fleet.hosts
    status, content_type, body = get(fleet.url + "state.json")
    assert (status, content_type) == (200, "application/json")
    assert body.decode() == (
        f'{{"panels": [{{"address": "{first}", "variables": {{}}, "brightness": null, '
        f'"display": "on", "requests": 0, "last_request": null}}, {{"address": "{second}", '
        f'"variables": {{}}, "brightness": null, "display": "on", "requests": 0, '
        f'"last_request": null}}]}}')

    fleet.lumenctl("write-line", "4", "")
    fleet.lumenctl("write-line", "1", "Departures \u2013 Praha")
    fleet.lumenctl("write-line", "12", 'say "hi"\t')
    fleet.lumenctl("set-brightness", "60")
    fleet.lumenctl("display-off", panel=1)
    send_frames(second, [wrap(b"\x01\x80junk")])
    _, _, body = get(fleet.url + "state.json?fresh")
    state = json.loads(body)
    assert state == {"panels": [
        {"address": first, "variables": {"1": "Departures \u2013 Praha", "4": "",
                                         "12": 'say "hi"\t'},
         "brightness": 60, "display": "on", "requests": 4, "last_request": "applied"},
        {"address": second, "variables": {}, "brightness": None, "display": "off",
         "requests": 1, "last_request": "invalid"}]}
    assert list(state["panels"][0]["variables"]) == ["1", "4", "12"]
    send_frames(first, [request(0x42, 0)])  # a command no panel knows
    _, _, body = get(fleet.url + "state.json")
    assert [panel["last_request"] for panel in json.loads(body)["panels"]] == [
        "refused", "invalid"]


def raw_status(port: int, request: bytes) -> bytes:
    """The status line that the view answers a raw request with."""
    with socket.create_connection(("127.0.0.1", port), timeout=15) as connection:
        connection.sendall(request)
        return connection.makefile("rb").readline().rstrip()


@pytest.mark.parametrize("request_bytes, status", [
    (b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", b"HTTP/1.1 200 OK"),
    (b"HEAD /panel.js HTTP/1.1\r\nHost: localhost\r\n\r\n", b"HTTP/1.1 200 OK"),
    (b"GET /state.json HTTP/1.1\r\nHost: [::1]:80\r\n\r\n", b"HTTP/1.1 200 OK"),
    (b"GARBAGE\r\n\r\n", b"HTTP/1.1 400 Bad Request"),
    (b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 5\r\n\r\nhello",
     b"HTTP/1.1 400 Bad Request"),
    (b"GET /" + b"a" * 10000 + b" HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
     b"HTTP/1.1 400 Bad Request"),
    (b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX: " + b"b" * 10000 + b"\r\n\r\n",
     b"HTTP/1.1 400 Bad Request"),
    # A page elsewhere whose name was pointed at 127.0.0.1 reads nothing.
    (b"GET /state.json HTTP/1.1\r\nHost: attacker.example\r\n\r\n", b"HTTP/1.1 400 Bad Request"),
    (b"GET /state.json HTTP/1.1\r\nHost: 127.0.0.1.attacker.example\r\n\r\n",
     b"HTTP/1.1 400 Bad Request"),
    (b"GET /state.json HTTP/1.1\r\n\r\n", b"HTTP/1.1 400 Bad Request"),
    # Whichever of two hosts the view took, another reader of the request may take the other.
    (b"GET /state.json HTTP/1.1\r\nHost: 127.0.0.1\r\nHost: attacker.example\r\n\r\n",
     b"HTTP/1.1 400 Bad Request"),
    (b"GET /../../etc/passwd HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", b"HTTP/1.1 404 Not Found"),
    (b"GET /index.html HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", b"HTTP/1.1 404 Not Found"),
    (b"GET %2e%2e/ HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", b"HTTP/1.1 404 Not Found"),
    (b"POST /state.json HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\n\r\n",
     b"HTTP/1.1 405 Method Not Allowed"),
    (b"DELETE / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", b"HTTP/1.1 405 Method Not Allowed"),
])
def test_bad_requests_are_refused_and_the_panel_keeps_serving(simulator, request_bytes, status):
    panel = simulator()
    port = int(panel.url.rstrip("/").rsplit(":", 1)[1])
    assert raw_status(port, request_bytes) == status
    panel.lumenctl("display-on")
    assert get(panel.url + "state.json")[0] == 200


# The connections the view keeps open at once, sessions and streams together.
MAX_CONNECTIONS = 64


def test_exactly_the_bound_of_connections_is_kept_and_the_next_refused(simulator):
    panel = simulator()
    host = panel.url.removeprefix("http://").rstrip("/")
    kept = []
    try:
        # Requests begun and not finished: the view keeps each connection, waiting for the rest.
        for _ in range(MAX_CONNECTIONS):
            kept.append(connect(panel.url))
            kept[-1].sendall(f"GET /state.json HTTP/1.1\r\nHost: {host}\r\n".encode())
        panel.lumenctl("write-line", "1", "Still here")
        # The view accepts in order, so this one comes after all of them: refused at once, its
        # request unread.
        with connect(panel.url) as refused:
            refused.sendall(f"GET /state.json HTTP/1.1\r\nHost: {host}\r\n\r\n".encode())
            answer = refused.makefile("rb").read()
        assert answer.startswith(b"HTTP/1.1 503 Service Unavailable\r\n"), answer[:40]
        assert b"\r\nRetry-After: 1\r\n" in answer
        # Every one kept is answered once its request is complete, and then closed.
        for connection in kept:
            connection.sendall(b"Connection: close\r\n\r\n")
        for connection in kept:
            reader = connection.makefile("rb")
            assert read_head(reader).status == b"HTTP/1.1 200 OK"
            assert b"Still here" in reader.read()
    finally:
        for connection in kept:
            connection.close()
    # The view has closed them all, and answers again.
    status, _, body = get(panel.url + "state.json")
    assert status == 200
    assert json.loads(body)["panels"][0]["variables"] == {"1": "Still here"}


@pytest.mark.skipif(UNDER_EMULATOR, reason="the words are the same on every platform")
@pytest.mark.parametrize("web, panels, warned, opened", [
    ("0.0.0.0:0", 1, True, "127.0.0.1"),
    ("[::]:0", 3, True, "[::1]"),
    ("127.0.0.2:0", 2, False, "127.0.0.2"),
    ("0", 1, False, "127.0.0.1"),
])
def test_the_view_is_printed_at_an_address_a_browser_opens(simulator, web, panels, warned,
                                                            opened):
    """On every address, the loopback of its family; with a warning beyond loopback; in words
    for one panel or a fleet."""
    view = simulator(web=web, panels=panels)
    assert ("anyone on that network can read the panels' texts" in view.errors) == warned
    [line] = [line for line in view.lines if line.startswith("lumenpanel shows ")]
    what = "the panel" if panels == 1 else f"{panels} panels"
    assert re.fullmatch(rf"lumenpanel shows {what} at http://{re.escape(opened)}:\d+/", line)
    status, _, body = get(view.url + "state.json")
    assert (status, len(json.loads(body)["panels"])) == (200, panels)


# Each answer of the view, right or refused: (method, target, host or None for the view's own).
ANSWERS = [
    ("GET", "/", None, b"HTTP/1.1 200 OK"),
    ("GET", "/panel.js", None, b"HTTP/1.1 200 OK"),
    ("HEAD", "/panel.css", None, b"HTTP/1.1 200 OK"),
    ("GET", "/state.json", None, b"HTTP/1.1 200 OK"),
    ("GET", "/events", None, b"HTTP/1.1 200 OK"),
    ("GET", "/nowhere", None, b"HTTP/1.1 404 Not Found"),
    ("DELETE", "/", None, b"HTTP/1.1 405 Method Not Allowed"),
    ("GET", "/state.json", "attacker.example", b"HTTP/1.1 400 Bad Request"),
    ("GARBAGE", "", None, b"HTTP/1.1 400 Bad Request"),
]


@pytest.mark.emulated
def test_every_answer_carries_the_security_headers(simulator):
    panel = simulator()
    for method, target, host, status in ANSWERS:
        own = panel.url.removeprefix("http://").rstrip("/")
        request = (f"{method} {target} HTTP/1.1\r\nHost: {host or own}\r\n\r\n" if target
                   else f"{method}\r\n\r\n")
        with connect(panel.url) as connection:
            connection.sendall(request.encode())
            head = read_head(connection.makefile("rb"))
        assert head.status == status, (method, target)
        assert head.headers["content-security-policy"] == (
            "default-src 'self'; frame-ancestors 'none'"), (method, target)
        assert head.headers["x-content-type-options"] == "nosniff", (method, target)
        assert head.headers["cache-control"] == "no-store", (method, target)
        assert head.headers["referrer-policy"] == "no-referrer", (method, target)


def read_body(reader, headers: dict[str, str]) -> bytes:
    """A response's body by its Content-Length or its chunks."""
    if headers.get("transfer-encoding") == "chunked":
        body = b""
        while size := int(reader.readline(), 16):
            body += reader.read(size)
            assert reader.read(2) == b"\r\n"
        assert reader.readline() == b"\r\n"
        return body
    return reader.read(int(headers["content-length"]))


@pytest.mark.emulated
@pytest.mark.parametrize("path", ["/", "/state.json"])
def test_head_has_no_body_and_a_get_follows_it_on_one_connection(simulator, path):
    panel = simulator()
    panel.lumenctl("write-line", "1", "Head")
    host = panel.url.removeprefix("http://").rstrip("/")
    _, _, expected = get(panel.url + path.lstrip("/"))
    with connect(panel.url) as connection:
        # Both at once: a body after the first answer would be read as the second's status line.
        connection.sendall(f"HEAD {path} HTTP/1.1\r\nHost: {host}\r\n\r\n"
                           f"GET {path} HTTP/1.1\r\nHost: {host}\r\n\r\n".encode())
        reader = connection.makefile("rb")
        head = read_head(reader)
        got = read_head(reader)
        body = read_body(reader, got.headers)
    assert head.status == got.status == b"HTTP/1.1 200 OK"
    assert head.headers == got.headers
    assert body == expected
    if path == "/":
        assert int(head.headers["content-length"]) == len(expected)


def test_state_json_escapes_backslashes_and_control_characters(simulator):
    panel = simulator()
    text = 'a\\b\x1f\x7f"q'
    send_frames(panel.host, [write_variable(1, text), write_variable(2, "\t\r\n\x01")])
    _, _, body = get(panel.url + "state.json")
    assert '"1": "a\\\\b\\u001f\x7f\\"q"' in body.decode()
    assert json.loads(body)["panels"][0]["variables"] == {"1": text, "2": "\t\r\n\x01"}


@pytest.mark.parametrize("web", [pytest.param("[::1]:0", marks=pytest.mark.emulated),
                                 pytest.param("[::ffff:127.0.0.1]:0", marks=pytest.mark.emulated)])
def test_a_view_on_ipv6_loopback_answers_at_the_address_it_printed(simulator, web):
    panel = simulator(web=web)
    host, port = view_address(panel.url)
    assert panel.url == f"http://[{web.split(']')[0].strip('[')}]:{port}/"
    panel.lumenctl("write-line", "1", "Six")
    status, _, body = get(panel.url + "state.json")
    assert status == 200
    assert json.loads(body)["panels"][0]["variables"] == {"1": "Six"}
    # A browser writes a mapped address in its own way: the view takes that too.
    for name in {f"[{host}]", "[::ffff:7f00:1]" if "ffff" in host else "[::1]"}:
        with connect(panel.url) as connection:
            connection.sendall(f"GET / HTTP/1.1\r\nHost: {name}:{port}\r\n\r\n".encode())
            assert read_head(connection.makefile("rb")).status == b"HTTP/1.1 200 OK", name


# Debian's bitmap fonts, one of which the view's font is converted from.
FONTS = Path("/usr/share/fonts/X11/misc")


def source_glyphs(name: str, height: int) -> dict[str, list[int]]:
    """The glyphs of code page 1250 in Debian's font `name` as Pillow reads it, in the rows of the
    view's font: each a number whose highest of `width` bits is the leftmost column."""
    data = gzip.decompress((FONTS / f"{name}.pcf.gz").read_bytes())
    font = PcfFontFile.PcfFontFile(io.BytesIO(data), "cp1250")
    present = [(byte, glyph) for byte, glyph in enumerate(font.glyph)
               if glyph is not None and byte >= 0x20]
    # Each glyph's box from the baseline: the cell's top is the highest of them.
    ascent = max(-glyph[1][1] for _, glyph in present)
    glyphs = {}
    for byte, glyph in present:
        (width, _), (left, top, _, _), _, image = glyph
        rows = [0] * height
        for y in range(image.size[1]):
            for x in range(image.size[0]):
                if image.getpixel((x, y)):
                    rows[ascent + top + y] |= 1 << (width - 1 - (left + x))
        glyphs[str(ord(bytes([byte]).decode("cp1250")))] = rows
    return glyphs


@pytest.mark.skipif(not FONTS.is_dir(), reason="needs Debian's bitmap fonts")
def test_the_font_is_the_sources_glyph_for_glyph_with_its_dots_as_squares(simulator):
    panel = simulator()
    _, _, body = get(panel.url + "font.json")
    font = json.loads(body)
    source = source_glyphs(font["name"], font["height"])
    # The period, the colon and the semicolon's upper dot: a cross of five LEDs in the source,
    # which reads as a plus sign; a square of four in the view.
    cross, square = [0, 0b001000, 0b011100, 0b001000], [0, 0b001100, 0b001100, 0]
    redrawn = {".": [9], ":": [4, 9], ";": [4]}
    for code_point, rows in source.items():
        dots = redrawn.get(chr(int(code_point)), [])
        for top in dots:
            assert rows[top - 1:top + 3] == cross, chr(int(code_point))
            rows[top - 1:top + 3] = square
        assert font["glyphs"][code_point] == rows, chr(int(code_point))
    assert len(source) == len(font["glyphs"]) - 1  # all but U+FFFD, which is not in the code page
