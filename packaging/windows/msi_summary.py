#!/usr/bin/env python3
"""Sets the package code and, given a time, the creation and last-save dates of an MSI's summary
information, in place, through msitools' libmsi: wixl draws a new random package code and takes
the dates from the clock at every build, so two builds of one commit would differ.

    msi_summary.py PACKAGE.msi {PACKAGE-CODE} [UNIX-TIME]

Without UNIX-TIME the dates stay as they are.
"""

import sys
import uuid

import gi

gi.require_version("Libmsi", "1.0")
from gi.repository import Libmsi  # noqa: E402

# FILETIME counts 100-nanosecond intervals since 1601-01-01.
EPOCH_AS_FILETIME = 116444736000000000


def main():
    path, package_code = sys.argv[1], "{" + str(uuid.UUID(sys.argv[2])).upper() + "}"
    database = Libmsi.Database.new(path, Libmsi.DbFlags.TRANSACT, None)
    # At most three properties change.
    summary = Libmsi.SummaryInfo.new(database, 3)
    summary.set_string(Libmsi.Property.UUID, package_code)
    if len(sys.argv) > 3:
        filetime = EPOCH_AS_FILETIME + int(sys.argv[3]) * 10_000_000
        summary.set_filetime(Libmsi.Property.CREATED_TM, filetime)
        summary.set_filetime(Libmsi.Property.LASTSAVED_TM, filetime)
    summary.persist()
    database.commit()


if __name__ == "__main__":
    main()
