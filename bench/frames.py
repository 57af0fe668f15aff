#!/usr/bin/env python3
"""Writes the frames lumenctl sends for a benchmark case, back to back: display-on, or
write-lines with the texts t1 to t255. Usage: frames.py display-on|write-lines FILE"""

import sys


def frame(command: int, parameter: int, data: bytes) -> bytes:
    body = bytes([0x80, command, parameter >> 8, parameter & 0xFF, len(data) & 0xFF]) + data
    checksum = sum(body) & 0xFFFF
    content = b"\x01" + body + checksum.to_bytes(2, "big")
    out = bytearray([0xC0])
    for b in content:
        out += bytes([0x1B, b ^ 0x20]) if b in (0xC0, 0xC1, 0x1B) else bytes([b])
    out.append(0xC1)
    return bytes(out)


def texts() -> list[str]:
    return [f"t{i}" for i in range(1, 256)]


if __name__ == "__main__":
    case, path = sys.argv[1], sys.argv[2]
    if case == "display-on":
        frames = frame(0xA0, 0, bytes([0xFF, 0x00, 0xFE, 0x01]))
    else:
        frames = b"".join(frame(0x68, 0x0100 + i, t.encode("cp1250") + b"\x00")
                          for i, t in enumerate(texts(), start=1))
    open(path, "wb").write(frames)
