"""The release that scripts/release makes, and the repositories in it as a site's apt and dnf
read them.

The suite runs scripts/release twice, reusing the builds in build/PRESET: once unsigned and once
signed with a key made for the run in a temporary GNUPGHOME, each into a folder of its own. It
runs in one process (without pytest-xdist's workers, each of which would build a release of its
own) and, like the other suites, in a network namespace where only loopback is up.
"""

import os
import re
import shutil
import subprocess
from dataclasses import dataclass
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]

VERSION = re.search(r"^project\(lumenctl VERSION ([0-9.]+)", (ROOT / "CMakeLists.txt").read_text(),
                    re.M)[1]
# The date that the release carries: the commit's time, unless the caller set one.
SOURCE_DATE_EPOCH = int(os.environ.get("SOURCE_DATE_EPOCH") or subprocess.run(
    ["git", "log", "-1", "--format=%ct"], cwd=ROOT, capture_output=True, text=True,
    check=True).stdout)

# Every package of the version, as the top of the release holds them.
PACKAGES = {
    *(f"lumenctl_{VERSION}_{architecture}.deb" for architecture in ("amd64", "arm64", "armhf")),
    *(f"lumenctl-dbgsym_{VERSION}_{architecture}.ddeb"
      for architecture in ("amd64", "arm64", "armhf")),
    f"lumenctl-{VERSION}-1.x86_64.rpm",
    f"lumenctl-{VERSION}-win64.zip",
    f"lumenctl-{VERSION}-win64.msi",
}
# What a signed release has beyond an unsigned one: the signatures, and the key to check them.
SIGNATURES = {"apt/dists/stable/InRelease", "apt/dists/stable/Release.gpg",
              "rpm/repodata/repomd.xml.asc", "SHA256SUMS.asc"}
PUBLIC_KEY = "lumenctl-signing-key.asc"


@dataclass
class Key:
    """A gpg key of the run's own: its fingerprint and its public key's file."""
    fingerprint: str
    public: Path


@dataclass
class Release:
    """A release's folder and what scripts/release printed making it."""
    folder: Path
    printed: str


@pytest.fixture(scope="session")
def gnupg_home(tmp_path_factory):
    """A GNUPGHOME of the run's own, so that no key of the machine's is ever read or changed; its
    agent is ended at the end."""
    home = tmp_path_factory.mktemp("gnupg")
    home.chmod(0o700)
    yield home
    subprocess.run(["gpgconf", "--homedir", home, "--kill", "all"], check=False)


def make_key(home: Path, name: str) -> Key:
    """A new signing key without a passphrase in `home`, its public key exported beside it."""
    uid = f"{name} <{name.replace(' ', '-')}@example.invalid>"
    subprocess.run(["gpg", "--homedir", home, "--batch", "--passphrase", "", "--quick-gen-key",
                    uid, "ed25519", "sign", "never"], capture_output=True, check=True)
    listing = subprocess.run(["gpg", "--homedir", home, "--with-colons", "--list-secret-keys",
                              f"={uid}"], capture_output=True, text=True, check=True).stdout
    fingerprint = re.search(r"^fpr:+([0-9A-F]+):", listing, re.M)[1]
    public = home / f"{fingerprint}.asc"
    public.write_bytes(subprocess.run(["gpg", "--homedir", home, "--armor", "--export",
                                       fingerprint], capture_output=True, check=True).stdout)
    return Key(fingerprint, public)


@pytest.fixture(scope="session")
def publisher(gnupg_home) -> Key:
    """The key that signs the release."""
    return make_key(gnupg_home, "lumenctl release test")


@pytest.fixture(scope="session")
def stranger(gnupg_home) -> Key:
    """Another key, which signed nothing of the release."""
    return make_key(gnupg_home, "someone else")


def run_release(gnupg_home: Path, *arguments: str) -> subprocess.CompletedProcess:
    """scripts/release with `arguments`, its gpg looking into `gnupg_home` alone."""
    env = {name: value for name, value in os.environ.items() if name != "LUMENCTL_SIGNING_KEY"}
    env["GNUPGHOME"] = str(gnupg_home)
    return subprocess.run([ROOT / "scripts/release", *arguments], cwd=ROOT, env=env,
                          capture_output=True, text=True, timeout=3600)


def make_release(tmp_path_factory, gnupg_home: Path, name: str, *arguments: str,
                 over: Release | None = None) -> Release:
    """A release made into a new folder, or `over` a copy of an earlier one's, which it
    replaces."""
    if int(os.environ.get("PYTEST_XDIST_WORKER_COUNT", "1")) > 1:
        pytest.fail("run this suite in one process (-p no:xdist): each worker would build the "
                    "release itself, in the same build folders")
    folder = tmp_path_factory.mktemp(name) / f"release-{VERSION}"
    if over is not None:
        shutil.copytree(over.folder, folder)
    done = run_release(gnupg_home, "--out", str(folder), *arguments)
    assert done.returncode == 0, done.stdout + done.stderr
    return Release(folder, done.stdout + done.stderr)


@pytest.fixture(scope="session")
def unsigned(tmp_path_factory, gnupg_home) -> Release:
    return make_release(tmp_path_factory, gnupg_home, "unsigned")


@pytest.fixture(scope="session")
def signed(tmp_path_factory, gnupg_home, publisher, unsigned) -> Release:
    # Into the folder of an earlier release, as a site makes its next one.
    return make_release(tmp_path_factory, gnupg_home, "signed", "--sign", publisher.fingerprint,
                        over=unsigned)
