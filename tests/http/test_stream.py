"""The view's event stream as a page meets it: a snapshot of any size, written as the page reads
it, the events it keeps, junk explained by its first bytes, the bound on what a stream that is
not read may hold, and texts escaped so that each message stays one line."""

import socket

import pytest

from frames import reply, request, write_variable
from view_client import (connect, events_request, read_events, read_head, send_frames,
                         snapshot)

# What a stream may hold for a page that does not read it (kMaxStreamBytes, in the README).
STREAM_BOUND = 2 * 1024 * 1024
# JSON writes the character U+0001 as six bytes: a panel full of them is as large as one gets.
FULL_TEXT = "\x01" * 254


def fill(host: str) -> None:
    """Writes every variable of the panel at `host` with the longest text JSON makes of it."""
    send_frames(host, [write_variable(variable, FULL_TEXT) for variable in range(1, 256)])


def parts(events, name):
    return [event.value for event in events if event.name == name]


def test_the_first_snapshot_reaches_a_new_stream_whatever_its_size(simulator):
    fleet = simulator(panels=19)
    for host in fleet.hosts:
        fill(host)
    events = snapshot(fleet.url)
    # More than the 8 MiB that one stream was once allowed to queue.
    assert sum(len(event.data) for event in events) > 8 * 1024 * 1024
    assert [event.name for event in events[:1] + events[-1:]] == ["snapshot", "live"]
    assert events[0].value["panels"] == 19
    panels = parts(events, "panel")
    assert [part["index"] for part in panels] == list(range(19))
    full = {str(variable): FULL_TEXT for variable in range(1, 256)}
    assert all(part["panel"]["variables"] == full for part in panels)
    assert [part["panel"]["address"] for part in panels] == fleet.hosts


@pytest.mark.emulated
def test_junk_is_explained_by_its_first_bytes_and_the_view_still_loads(simulator):
    panel = simulator()
    address, port = panel.host.rsplit(":", 1)
    display_off = request(0xA0, 0, bytes([0xFF, 0, 0xFE, 0]))
    with socket.create_connection((address, int(port)), timeout=30) as connection:
        # Half a megabyte without an end delimiter, then a request: the junk is cut into
        # requests of 64 KiB or a little more, each refused, and the request is answered (the
        # junk still before it being no part of its frame).
        connection.sendall(bytes(8 * 65536) + display_off)
        replies = b""
        while not replies.endswith(reply(0x08)):
            replies += connection.recv(4096)
    events = snapshot(panel.url)
    log = parts(events, "log")
    junk, last = log[:-1], log[-1]
    assert last["meaning"] == "display off"
    assert len(junk) >= 7
    assert sum(len(entry["bytes"]) + entry["unexplained"] for entry in log) == (
        8 * 65536 + len(display_off))
    for entry in junk:
        assert len(entry["bytes"]) == 512 and set(entry["bytes"]) == {0}
        assert entry["unexplained"] >= 65536 - 512
        assert entry["line"].endswith(f" and {entry['unexplained']} more bytes; reply refusal "
                                      "0x15")
    assert max(len(event.data) for event in events if event.name == "log") < 16 * 1024


@pytest.mark.emulated
def test_a_snapshot_keeps_the_last_200_events_in_order_and_live_ones_follow(simulator):
    panel = simulator()
    send_frames(panel.host, [write_variable(1, str(number)) for number in range(1, 206)])
    with connect(panel.url) as connection:
        connection.sendall(events_request(panel.url))
        reader = connection.makefile("rb")
        read_head(reader)
        kept = [entry["text"] for entry in parts(read_events(reader), "log")]
        assert kept == [str(number) for number in range(6, 206)]
        send_frames(panel.host, [write_variable(2, "live"), write_variable(3, "later")])
        live = read_events(reader, until="log") + read_events(reader, until="log")
    assert [event.name for event in live] == ["panel", "log", "panel", "log"]
    assert live[2].value["panel"]["variables"]["3"] == "later"
    assert [live[1].value["text"], live[3].value["text"]] == ["live", "later"]


@pytest.mark.emulated
def test_the_events_escape_backslashes_and_control_characters(simulator):
    panel = simulator()
    text = 'a\\b\x1f\x7f"q\n'
    send_frames(panel.host, [write_variable(1, text)])
    events = snapshot(panel.url)
    [entry] = [event for event in events if event.name == "log"]
    assert "\\u001f" in entry.data and "\x1f" not in entry.data and "a\\\\b" in entry.data
    meaning = 'variable 1 = "a\\\\b\\x1f\\x7f\\"q\\x0a"'
    assert entry.value["text"] == text
    assert entry.value["meaning"] == meaning
    assert entry.value["line"].startswith(f"write-variable 0x68, parameter 0x0101: {meaning}; ")
    [state] = parts(events, "panel")
    assert state["panel"]["variables"] == {"1": text}


@pytest.mark.emulated
def test_a_stream_that_is_not_read_is_closed_once_it_holds_its_bound(simulator):
    panel = simulator()
    fill(panel.host)
    # A page that takes the stream's header and then reads nothing, its socket's buffer small.
    with connect(panel.url, receive_buffer=4096) as connection:
        connection.sendall(events_request(panel.url))
        reader = connection.makefile("rb")
        assert read_head(reader).status == b"HTTP/1.1 200 OK"
        # Each write sends the full panel again: far more than the bound and the sockets'
        # buffers hold together, yet less than a stream once held.
        published = 0
        for number in range(20):
            send_frames(panel.host, [write_variable(1 + number, FULL_TEXT)])
            published += 390 * 1024
        assert published > 3 * STREAM_BOUND
        connection.settimeout(10)
        received = 0
        while chunk := reader.read1(65536):  # a stream still open times out here
            received += len(chunk)
    assert received < published
