"""The programs' version information and application manifest, read back from the built files."""

import re
import struct
import subprocess

import pytest

from conftest import BUILD, VERSION

ABOUT = {
    "lumenctl": "Control an RTG LED panel over TCP",
    "lumenfleet": "Run lumenctl's commands on many RTG LED panels at once",
    "lumenpanel": "Simulate an RTG LED panel on loopback, for trying lumenctl and testing scripts",
}
WINDOWS_10 = "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"


def resource(program: str, kind: int) -> bytes:
    return subprocess.run(["wrestool", "--extract", "--raw", f"--type={kind}",
                           str(BUILD / f"{program}.exe")], capture_output=True, check=True).stdout


def version_strings(block: bytes) -> dict[str, str]:
    """The StringFileInfo values of a VS_VERSIONINFO block: each a UTF-16 key, padding and its
    UTF-16 value."""
    text = block.decode("utf-16-le", errors="replace")
    pairs = re.findall(r"([A-Za-z]+)\0+([^\0]+)\0", text[text.index("StringFileInfo"):])
    return dict(pairs)


@pytest.mark.parametrize("program", ABOUT)
def test_version_information(program):
    block = resource(program, 16)
    fixed = block.index(struct.pack("<I", 0xFEEF04BD))
    file_ms, file_ls, product_ms, product_ls = struct.unpack_from("<4I", block, fixed + 8)
    numbers = [int(part) for part in VERSION.split(".")]
    expected = (numbers[0] << 16 | numbers[1], numbers[2] << 16)
    assert (file_ms, file_ls) == expected
    assert (product_ms, product_ls) == expected
    strings = version_strings(block)
    assert strings["FileVersion"] == strings["ProductVersion"] == f"{VERSION}.0"
    assert strings["ProductName"] == "lumenctl"
    assert strings["FileDescription"] == ABOUT[program]
    assert strings["OriginalFilename"] == f"{program}.exe"
    assert "MIT licence" in strings["LegalCopyright"]


@pytest.mark.parametrize("program", ABOUT)
def test_manifest_asks_for_no_elevation_and_names_windows_10(program):
    manifest = resource(program, 24).decode("utf-8")
    assert re.search(r'<requestedExecutionLevel level="asInvoker" uiAccess="false"/>', manifest)
    assert f'<supportedOS Id="{WINDOWS_10}"/>' in manifest
    assert f'version="{VERSION}.0"' in manifest
