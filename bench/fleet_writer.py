#!/usr/bin/env python3
"""Writes variable 1 of every panel named on standard input (one HOST:PORT a line) once, all
at the same time from one asyncio event loop, and checks each acknowledgement: the fleet
benchmark's alternative to xargs -P running lumenctl. Usage: fleet_writer.py TEXT < HOSTS"""

import asyncio
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "tests/shared"))
import frames  # noqa: E402


async def write(host: str, request: bytes) -> None:
    address, port = host.rsplit(":", 1)
    reader, writer = await asyncio.open_connection(address, int(port))
    writer.write(request)
    await writer.drain()
    reply = await asyncio.wait_for(reader.readuntil(b"\xc1"), 5)
    writer.close()
    if frames.decode(reply).command != frames.ACK_COMMAND:
        raise SystemExit(f"{host}: no acknowledgement")


async def main() -> None:
    request = frames.write_variable(1, sys.argv[1])
    await asyncio.gather(*(write(host, request) for host in sys.stdin.read().split()))


if __name__ == "__main__":
    asyncio.run(main())
