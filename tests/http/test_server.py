"""The view's server as scripts meet it: /state.json, the embedded files and nothing else,
bad requests, too many connections, and a warning when it is open beyond loopback."""

import json
import socket
import urllib.error
import urllib.request

import pytest

from conftest import UNDER_EMULATOR


def get(url: str) -> tuple[int, str, bytes]:
    try:
        with urllib.request.urlopen(url, timeout=10) as response:
            return response.status, response.headers["Content-Type"], response.read()
    except urllib.error.HTTPError as error:
        return error.code, error.headers["Content-Type"], error.read()


@pytest.mark.emulated
def test_state_json(simulator):
    fleet = simulator(panels=2)
    first, second = fleet.hosts
    status, content_type, body = get(fleet.url + "state.json")
    assert (status, content_type) == (200, "application/json")
    assert body.decode() == (
        f'{{"panels": [{{"address": "{first}", "variables": {{}}, "brightness": null, '
        f'"display": "on", "requests": 0}}, {{"address": "{second}", "variables": {{}}, '
        f'"brightness": null, "display": "on", "requests": 0}}]}}')

    fleet.lumenctl("write-line", "4", "")
    fleet.lumenctl("write-line", "1", "Departures \u2013 Praha")
    fleet.lumenctl("write-line", "12", 'say "hi"\t')
    fleet.lumenctl("set-brightness", "60")
    fleet.lumenctl("display-off", panel=1)
    _, _, body = get(fleet.url + "state.json?fresh")
    state = json.loads(body)
    assert state == {"panels": [
        {"address": first, "variables": {"1": "Departures \u2013 Praha", "4": "",
                                         "12": 'say "hi"\t'},
         "brightness": 60, "display": "on", "requests": 4},
        {"address": second, "variables": {}, "brightness": None, "display": "off",
         "requests": 1}]}
    assert list(state["panels"][0]["variables"]) == ["1", "4", "12"]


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


def test_connections_past_the_bound_are_closed_and_nothing_hangs(simulator):
    panel = simulator()
    port = int(panel.url.rstrip("/").rsplit(":", 1)[1])
    idle = []
    try:
        # Connections that never finish their request, past the bound of open connections.
        for _ in range(100):
            connection = socket.create_connection(("127.0.0.1", port), timeout=10)
            connection.sendall(b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n")
            idle.append(connection)
        panel.lumenctl("write-line", "1", "Still here")
        with socket.create_connection(("127.0.0.1", port), timeout=10) as refused:
            answer = refused.makefile("rb").read()  # answered and closed at once
        assert answer.startswith(b"HTTP/1.1 503 Service Unavailable\r\n")
    finally:
        for connection in idle:
            connection.close()
    # Once they are gone, the view answers again.
    for _ in range(100):
        status, _, body = get(panel.url + "state.json")
        if status == 200:
            break
    assert json.loads(body)["panels"][0]["variables"] == {"1": "Still here"}


@pytest.mark.skipif(UNDER_EMULATOR, reason="the warning is the same text on every platform")
@pytest.mark.parametrize("web, warned", [("0.0.0.0:0", True), ("127.0.0.1:0", False), ("0", False)])
def test_a_view_beyond_loopback_is_warned_about(simulator, web, warned):
    panel = simulator(web=web)
    errors = panel.errors
    assert ("anyone on that network can read the panels' texts" in errors) == warned
    if web == "0":
        assert panel.url.startswith("http://127.0.0.1:")
