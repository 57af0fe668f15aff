#!/usr/bin/env python3
"""Writes the README that the packages carry: README.md without the parts between
"<!-- source tree -->" and "<!-- end of source tree -->", which speak of the scripts and folders
of the source tree that a package does not have, without the comments that tell the suites which
commands not to run, and with its pictures taken from beside it, where the packages put them.
Usage: packaged_readme.py README.md OUT"""

import re
import sys

SOURCE_TREE = re.compile(r"^<!-- source tree -->\n.*?^<!-- end of source tree -->\n", re.M | re.S)
NOT_RUN = re.compile(r"^<!-- not run: .*-->\n", re.M)
PICTURE = re.compile(r"\]\(doc/([^)/]+\.png)\)")


def packaged(text: str) -> str:
    text = SOURCE_TREE.sub("", text)
    text = NOT_RUN.sub("", text)
    text = PICTURE.sub(r"](\1)", text)
    # A part taken out leaves no run of blank lines behind.
    return re.sub(r"\n{3,}", "\n\n", text)


if __name__ == "__main__":
    source, output = sys.argv[1], sys.argv[2]
    with open(source, encoding="utf-8") as file:
        text = file.read()
    with open(output, "w", encoding="utf-8", newline="\n") as file:
        file.write(packaged(text))
