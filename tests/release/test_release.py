"""The release's folder: every package with its checksums, signatures that the published key
verifies, the same bytes from two runs, and the arguments refused before anything is built."""

import datetime
import re
import subprocess
from pathlib import Path

import pytest

from conftest import PACKAGES, PUBLIC_KEY, SIGNATURES, SOURCE_DATE_EPOCH, run_release


def files(folder: Path) -> dict[str, bytes]:
    """Every file of `folder` by its path in it."""
    return {str(path.relative_to(folder)): path.read_bytes()
            for path in folder.rglob("*") if path.is_file()}


def test_the_folder_holds_every_package_and_their_checksums(unsigned):
    top = {path.name for path in unsigned.folder.iterdir() if path.is_file()}
    assert top == PACKAGES | {"SHA256SUMS"}
    sums = (unsigned.folder / "SHA256SUMS").read_text().splitlines()
    assert sorted(line.split("  ", 1)[1] for line in sums) == sorted(PACKAGES)
    done = subprocess.run(["sha256sum", "--check", "--strict", "SHA256SUMS"],
                          cwd=unsigned.folder, capture_output=True, text=True)
    assert done.returncode == 0, done.stdout + done.stderr


def test_an_unsigned_release_says_so_and_has_no_signature(unsigned):
    assert "unsigned: no signing key given (--sign KEYID or LUMENCTL_SIGNING_KEY)" in \
        unsigned.printed
    assert not (SIGNATURES | {PUBLIC_KEY}) & set(files(unsigned.folder))


def test_two_releases_are_the_same_files_but_for_the_signatures(unsigned, signed):
    assert signed.folder.name == unsigned.folder.name  # the same name, in two other folders
    first, second = files(unsigned.folder), files(signed.folder)
    assert set(second) == set(first) | SIGNATURES | {PUBLIC_KEY}
    differing = [name for name in first if first[name] != second[name]]
    assert differing == []
    # Every file carries the source date, as the packages in it do.
    assert {int(path.stat().st_mtime) for path in signed.folder.rglob("*")} == {
        SOURCE_DATE_EPOCH}
    stamp = datetime.datetime.fromtimestamp(SOURCE_DATE_EPOCH, datetime.timezone.utc)
    release = (signed.folder / "apt/dists/stable/Release").read_text()
    assert re.search(r"^Date: (.*)$", release, re.M)[1] == stamp.strftime(
        "%a, %d %b %Y %H:%M:%S UTC")
    assert f"<revision>{SOURCE_DATE_EPOCH}</revision>" in (
        signed.folder / "rpm/repodata/repomd.xml").read_text()


@pytest.mark.parametrize("signature, signed_file", [
    ("apt/dists/stable/InRelease", None),
    ("apt/dists/stable/Release.gpg", "apt/dists/stable/Release"),
    ("rpm/repodata/repomd.xml.asc", "rpm/repodata/repomd.xml"),
    ("SHA256SUMS.asc", "SHA256SUMS"),
])
def test_the_published_key_verifies_each_signature(signature, signed_file, signed, publisher,
                                                   tmp_path):
    # gpgv reads a binary keyring: the published key, de-armoured.
    keyring = tmp_path / "keyring.gpg"
    subprocess.run(["gpg", "--homedir", tmp_path, "--batch", "--dearmor", "--output", keyring,
                    signed.folder / PUBLIC_KEY], check=True)
    files_to_check = [signed.folder / signature]
    if signed_file:
        files_to_check.append(signed.folder / signed_file)
    done = subprocess.run(["gpgv", "--keyring", keyring, *files_to_check], capture_output=True,
                          text=True)
    assert done.returncode == 0, done.stderr
    assert f"key {publisher.fingerprint}\n" in done.stderr, done.stderr


@pytest.mark.parametrize("arguments, message", [
    (["--sign", "nobody@example.invalid"], "gpg has no secret key 'nobody@example.invalid'"),
    (["--out", "{taken}"], "holds files of its own"),
    (["--out", "{taken}/notes.txt"], "is a file; --out takes a folder"),
    (["--sign"], "--sign needs a key"),
    (["--bogus"], "unknown argument '--bogus'"),
])
def test_what_would_fail_is_refused_before_any_build(arguments, message, gnupg_home, tmp_path):
    taken = tmp_path / "taken"
    taken.mkdir()
    (taken / "notes.txt").write_text("a folder of someone's\n")
    done = run_release(gnupg_home, *[argument.format(taken=taken) for argument in arguments])
    assert done.returncode != 0
    assert message in done.stderr, done.stdout + done.stderr
    assert " built (" not in done.stdout
    assert (taken / "notes.txt").exists() and len(list(taken.iterdir())) == 1
