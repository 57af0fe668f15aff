"""The panel's frames, as the suites and the benchmarks build and read them.

A frame is the start delimiter 0xC0, its content and the end delimiter 0xC1. The content is the
address byte 0x01, the body (0x80, the command, the parameter's high and low bytes, the low 8
bits of the data's length, the data) and the body's sum mod 65536, high byte first. A content
byte that is a delimiter or the escape byte 0x1B goes as 0x1B and the byte XOR 0x20."""

from typing import NamedTuple

START, END, ESCAPE = 0xC0, 0xC1, 0x1B
ACK_COMMAND = 0x08


def escape(content: bytes) -> bytes:
    """`content` with each delimiter and escape byte sent as its escape pair."""
    out = bytearray()
    for byte in content:
        out += bytes([ESCAPE, byte ^ 0x20]) if byte in (START, END, ESCAPE) else bytes([byte])
    return bytes(out)


def wrap(content: bytes) -> bytes:
    """A frame of `content` as it is, right or wrong: escaped, between the delimiters."""
    return bytes([START]) + escape(content) + bytes([END])


def checksum(body: bytes) -> int:
    return sum(body) & 0xFFFF


def request(command: int, parameter: int, data: bytes = b"") -> bytes:
    """A well-formed frame of `command` with `parameter` and `data`."""
    body = bytes([0x80, command, parameter >> 8, parameter & 0xFF, len(data) & 0xFF]) + data
    return wrap(b"\x01" + body + checksum(body).to_bytes(2, "big"))


def reply(command: int) -> bytes:
    """A well-formed reply frame carrying `command` as its reply command."""
    return request(command, 0)


ACK = reply(ACK_COMMAND)


def write_variable(variable: int, text: str) -> bytes:
    """The frame that writes `text` to `variable`, in code page 1250 and ended by a NUL byte."""
    return request(0x68, 0x0100 | variable, text.encode("cp1250") + b"\0")


class Frame(NamedTuple):
    command: int
    parameter: int
    data: bytes


def unwrap(frame: bytes) -> bytes:
    """The content of one frame, its escape pairs undone; ValueError unless it is one frame."""
    if len(frame) < 2 or frame[0] != START or frame[-1] != END:
        raise ValueError(f"not one frame: {frame.hex(' ')}")
    escaped = frame[1:-1]
    if START in escaped or END in escaped:
        raise ValueError(f"a delimiter inside the frame: {frame.hex(' ')}")
    content = bytearray()
    pending = False
    for byte in escaped:
        if pending:
            content.append(byte ^ 0x20)
            pending = False
        elif byte == ESCAPE:
            pending = True
        else:
            content.append(byte)
    if pending:
        raise ValueError(f"an escape byte ends the frame: {frame.hex(' ')}")
    return bytes(content)


def decode(frame: bytes) -> Frame:
    """The command, parameter and data of a well-formed frame; ValueError for any other."""
    content = unwrap(frame)
    if len(content) < 8 or content[0] != 0x01 or content[1] != 0x80:
        raise ValueError(f"not a frame's content: {content.hex(' ')}")
    body, stated = content[1:-2], int.from_bytes(content[-2:], "big")
    if stated != checksum(body):
        raise ValueError(f"checksum 0x{stated:04X} but the body sums to 0x{checksum(body):04X}")
    data = body[5:]
    if len(data) & 0xFF != body[4]:
        raise ValueError(f"data length byte {body[4]} but {len(data)} data bytes")
    return Frame(body[1], body[2] << 8 | body[3], data)
