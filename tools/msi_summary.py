#!/usr/bin/env python3
"""Sets the package code and the creation and last-save dates of an MSI's summary information,
in place: wixl makes a new random package code and takes the dates from the clock at every
build, so two builds of one commit would differ.

    msi_summary.py PACKAGE.msi {PACKAGE-CODE} [UNIX-TIME]

Without UNIX-TIME the dates stay as they are. An MSI is an OLE compound file; the summary
information is a property set in its stream "\\x05SummaryInformation". The new values have the
sizes of the old ones, so the stream's bytes are rewritten where they lie and nothing moves.
"""

import struct
import sys
import uuid

FREE, END_OF_CHAIN = 0xFFFFFFFF, 0xFFFFFFFE
SUMMARY = "\x05SummaryInformation"
PID_REVNUMBER, PID_CREATE_DTM, PID_LASTSAVE_DTM = 9, 12, 13
VT_LPSTR, VT_FILETIME = 30, 64
# FILETIME counts 100-nanosecond intervals since 1601-01-01.
EPOCH_AS_FILETIME = 116444736000000000


class CompoundFile:
    """Just enough of an OLE compound file to find where a stream's bytes lie."""

    def __init__(self, data: bytes):
        if data[:8] != bytes.fromhex("D0CF11E0A1B11AE1"):
            raise ValueError("not an OLE compound file")
        self.data = data
        sector_shift, mini_shift = struct.unpack_from("<HH", data, 0x1E)
        self.sector_size, self.mini_size = 1 << sector_shift, 1 << mini_shift
        (self.first_directory,) = struct.unpack_from("<I", data, 0x30)
        (self.mini_cutoff, self.first_mini_fat) = struct.unpack_from("<II", data, 0x38)
        first_difat, difat_count = struct.unpack_from("<II", data, 0x44)
        fat_sectors = [s for s in struct.unpack_from("<109I", data, 0x4C) if s != FREE]
        sector, per_difat = first_difat, self.sector_size // 4 - 1
        for _ in range(difat_count):
            entries = struct.unpack_from(f"<{per_difat + 1}I", data, self.offset(sector))
            fat_sectors += [s for s in entries[:per_difat] if s != FREE]
            sector = entries[per_difat]
        self.fat = [entry for s in fat_sectors
                    for entry in struct.unpack_from(f"<{self.sector_size // 4}I", data,
                                                    self.offset(s))]
        self.mini_fat = [entry for s in self.chain(self.first_mini_fat)
                         for entry in struct.unpack_from(f"<{self.sector_size // 4}I", data,
                                                         self.offset(s))]
        self.entries = self.directory()
        self.mini_stream = self.chain(self.entries[0][1])

    def offset(self, sector: int) -> int:
        return (sector + 1) * self.sector_size

    def chain(self, start: int, table=None) -> list[int]:
        table = self.fat if table is None else table
        sectors = []
        while start not in (END_OF_CHAIN, FREE) and len(sectors) <= len(table):
            sectors.append(start)
            start = table[start]
        return sectors

    def directory(self) -> list[tuple[str, int, int]]:
        """(name, first sector, size) of every directory entry."""
        entries = []
        for sector in self.chain(self.first_directory):
            for at in range(self.offset(sector), self.offset(sector) + self.sector_size, 128):
                (name_size,) = struct.unpack_from("<H", self.data, at + 64)
                name = self.data[at:at + max(name_size - 2, 0)].decode("utf-16-le")
                start, size = struct.unpack_from("<IQ", self.data, at + 116)
                if self.sector_size == 512:
                    size &= 0xFFFFFFFF  # version 3 files keep only the low half
                entries.append((name, start, size))
        return entries

    def pieces(self, name: str) -> list[tuple[int, int]]:
        """(file offset, length) of each piece of the stream, in order."""
        [(start, size)] = [(s, n) for entry, s, n in self.entries if entry == name]
        pieces = []
        if size < self.mini_cutoff:
            for mini in self.chain(start, self.mini_fat):
                byte = mini * self.mini_size
                host = self.mini_stream[byte // self.sector_size]
                pieces.append((self.offset(host) + byte % self.sector_size, self.mini_size))
        else:
            pieces = [(self.offset(s), self.sector_size) for s in self.chain(start)]
        left, trimmed = size, []
        for at, length in pieces:
            trimmed.append((at, min(length, left)))
            left -= trimmed[-1][1]
        return [piece for piece in trimmed if piece[1] > 0]


def set_properties(stream: bytearray, package_code: str, filetime: int | None):
    """Rewrites the revision number and, with `filetime`, the two dates of a summary stream."""
    (section,) = struct.unpack_from("<I", stream, 28 + 16)
    (count,) = struct.unpack_from("<I", stream, section + 4)
    for index in range(count):
        pid, at = struct.unpack_from("<II", stream, section + 8 + 8 * index)
        at += section
        (kind,) = struct.unpack_from("<I", stream, at)
        if pid == PID_REVNUMBER and kind == VT_LPSTR:
            (length,) = struct.unpack_from("<I", stream, at + 4)
            value = package_code.encode("ascii") + b"\0"
            if len(value) != length:
                raise ValueError("the package code has another length than the old one")
            stream[at + 8:at + 8 + length] = value
        elif pid in (PID_CREATE_DTM, PID_LASTSAVE_DTM) and kind == VT_FILETIME and filetime:
            struct.pack_into("<Q", stream, at + 4, filetime)


def main():
    path, package_code = sys.argv[1], "{" + str(uuid.UUID(sys.argv[2])).upper() + "}"
    filetime = (EPOCH_AS_FILETIME + int(sys.argv[3]) * 10_000_000) if len(sys.argv) > 3 else None
    with open(path, "r+b") as package:
        data = package.read()
        pieces = CompoundFile(data).pieces(SUMMARY)
        stream = bytearray(b"".join(data[at:at + length] for at, length in pieces))
        set_properties(stream, package_code, filetime)
        done = 0
        for at, length in pieces:
            package.seek(at)
            package.write(stream[done:done + length])
            done += length


if __name__ == "__main__":
    main()
