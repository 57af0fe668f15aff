"""The release's repositories as a site reads them from a file: URL: apt, with a state, a cache
and a source list of its own, fetches lumenctl from the signed APT repository and the package
installs into a throwaway root, whose lumenctl runs; Debian's dnf, with a root and a cache of its
own, reads the signed RPM repository. Neither accepts a repository that another key signed.
Nothing of the machine's own package database, sources or keys is read or changed."""

import hashlib
import os
import re
import subprocess
from pathlib import Path

import pytest

from conftest import PUBLIC_KEY, VERSION

ARCHITECTURES = ["amd64", "arm64", "armhf"]


class Apt:
    """apt-get and apt-cache with everything of their own under `work`: the configuration (none
    of the machine's is read; its folders of further parts are an empty one), the state, a dpkg
    status in which only the C library is installed, the cache, and one source, the release's
    APT repository at `repository`, trusted through the key `key`."""

    def __init__(self, work: Path, repository: Path, key: Path, libc_version: str):
        self.work = work
        for folder in ("state/lists/partial", "cache/archives/partial", "log", "none"):
            (work / folder).mkdir(parents=True)
        (work / "status").write_text(
            f"Package: libc6\nStatus: install ok installed\nArchitecture: amd64\n"
            f"Version: {libc_version}\nMaintainer: nobody <nobody@example.invalid>\n"
            f"Description: the C library\n\n")
        (work / "sources.list").write_text(
            f"deb [signed-by={key}] file:{repository} stable main\n")
        architectures = " ".join(f'"{architecture}";' for architecture in ARCHITECTURES)
        (work / "apt.conf").write_text(f"""
Dir::Etc::main "/dev/null";
Dir::Etc::Parts "{work}/none";
Dir::Etc::SourceList "{work}/sources.list";
Dir::Etc::SourceParts "{work}/none";
Dir::Etc::Trusted "{work}/none/trusted.gpg";
Dir::Etc::TrustedParts "{work}/none";
Dir::Etc::Preferences "{work}/none/preferences";
Dir::Etc::PreferencesParts "{work}/none";
Dir::State "{work}/state";
Dir::State::status "{work}/status";
Dir::Cache "{work}/cache";
Dir::Log "{work}/log";
APT::Architecture "amd64";
APT::Architectures {{ {architectures} }};
Acquire::Languages "none";
APT::Sandbox::User "root";
Debug::NoLocking "true";
""")

    def run(self, program: str, *arguments: str) -> subprocess.CompletedProcess:
        # The configuration file is read first, and names no other.
        env = {**os.environ, "APT_CONFIG": str(self.work / "apt.conf")}
        return subprocess.run([program, *arguments], env=env, capture_output=True, text=True,
                              timeout=120)


def libc_requirement(package: Path) -> str:
    """The C library version that the package depends on."""
    depends = subprocess.run(["dpkg-deb", "-f", package, "Depends"], capture_output=True,
                             text=True, check=True).stdout
    return re.fullmatch(r"libc6 \(>= ([0-9.]+)\)\s*", depends)[1]


def sha256(path: Path) -> str:
    return hashlib.sha256(path.read_bytes()).hexdigest()


@pytest.fixture
def apt(signed, publisher, tmp_path) -> Apt:
    package = signed.folder / f"lumenctl_{VERSION}_amd64.deb"
    return Apt(tmp_path / "apt", signed.folder / "apt", signed.folder / PUBLIC_KEY,
               libc_requirement(package))


def test_apt_fetches_lumenctl_from_the_signed_repository_and_it_runs_installed(apt, signed,
                                                                               tmp_path):
    update = apt.run("apt-get", "update")
    assert update.returncode == 0, update.stdout + update.stderr
    assert not re.search(r"^[WE]: ", update.stderr, re.M), update.stderr

    fetch = apt.run("apt-get", "install", "--download-only", "--yes", "lumenctl",
                    "lumenctl-dbgsym")
    assert fetch.returncode == 0, fetch.stdout + fetch.stderr
    assert "Download complete and in download only mode" in fetch.stdout, fetch.stdout
    # From a file: source apt takes each package where it is, once its checksum matches: these
    # are the files that it would hand to dpkg.
    uris = apt.run("apt-get", "install", "--print-uris", "--yes", "-qq", "lumenctl",
                   "lumenctl-dbgsym")
    fetched = {Path(uri).name: Path(uri) for uri in re.findall(r"^'file:(\S+)'", uris.stdout,
                                                                re.M)}
    assert sorted(fetched) == [f"lumenctl-dbgsym_{VERSION}_amd64.ddeb",
                               f"lumenctl_{VERSION}_amd64.deb"], uris.stdout
    for name, path in fetched.items():
        assert path.read_bytes() == (signed.folder / name).read_bytes(), name

    # Installed into a root of its own, whose package database is new.
    root = tmp_path / "root"
    for folder in ("var/lib/dpkg/info", "var/lib/dpkg/updates"):
        (root / folder).mkdir(parents=True)
    for database in ("status", "available"):
        (root / "var/lib/dpkg" / database).touch()
    install = subprocess.run(
        ["dpkg", f"--root={root}", f"--log={tmp_path / 'dpkg.log'}", "--force-depends",
         "--install", fetched[f"lumenctl_{VERSION}_amd64.deb"]],
        capture_output=True, text=True, timeout=120)
    assert install.returncode == 0, install.stdout + install.stderr
    version = subprocess.run([root / "usr/bin/lumenctl", "--version"], capture_output=True,
                             text=True, timeout=30)
    assert (version.returncode, version.stdout) == (0, f"lumenctl {VERSION}\n")


def test_apt_finds_the_package_of_every_architecture(apt, signed):
    assert apt.run("apt-get", "update").returncode == 0
    for architecture in ARCHITECTURES:
        for package, suffix in (("lumenctl", "deb"), ("lumenctl-dbgsym", "ddeb")):
            shown = apt.run("apt-cache", "show", f"{package}:{architecture}")
            assert shown.returncode == 0, shown.stderr
            fields = dict(re.findall(r"^([\w-]+): (.*)$", shown.stdout, re.M))
            name = f"{package}_{VERSION}_{architecture}.{suffix}"
            assert fields["Filename"] == f"pool/main/l/lumenctl/{name}"
            assert fields["SHA256"] == sha256(signed.folder / name)


def test_apt_refuses_the_repository_with_another_key(signed, stranger, tmp_path):
    apt = Apt(tmp_path / "apt", signed.folder / "apt", stranger.public, "2.36")
    update = apt.run("apt-get", "update")
    assert update.returncode != 0
    assert "NO_PUBKEY" in update.stdout + update.stderr, update.stdout + update.stderr
    assert apt.run("apt-cache", "show", "lumenctl").returncode != 0


def dnf_query(repository: Path, key: Path, work: Path) -> subprocess.CompletedProcess:
    """Debian's dnf reading `repository` from a file: URL with `key` as the key that must have
    signed its metadata, in a root of its own under `work` (its package database, cache and
    logs), with no repository of the machine's; the gpg agents that it starts for its keyring
    are ended afterwards."""
    root = work / "root"
    root.mkdir(parents=True)
    config = work / "dnf.conf"
    config.write_text("[main]\nreposdir=/nonexistent\ngpgcheck=0\nplugins=0\n")
    try:
        return subprocess.run(
            ["dnf", "--quiet", "--assumeyes", f"--config={config}", f"--installroot={root}",
             "--releasever=1", "--noplugins", f"--setopt=cachedir={root}/cache",
             f"--repofrompath=lumenctl,file://{repository}", "--repo=lumenctl",
             "--setopt=lumenctl.repo_gpgcheck=1", f"--setopt=lumenctl.gpgkey=file://{key}",
             "repoquery", "--queryformat", "%{name} %{version} %{release} %{arch}", "lumenctl"],
            env={**os.environ, "TMPDIR": str(work)}, capture_output=True, text=True,
            timeout=120)
    finally:
        for keyring in root.rglob("pubring"):
            subprocess.run(["gpgconf", "--homedir", keyring, "--kill", "all"], check=False)


def test_dnf_reads_the_signed_rpm_repository(signed, tmp_path):
    done = dnf_query(signed.folder / "rpm", signed.folder / PUBLIC_KEY, tmp_path)
    assert done.returncode == 0, done.stdout + done.stderr
    assert done.stdout.splitlines() == [f"lumenctl {VERSION} 1 x86_64"]


def test_dnf_refuses_the_repository_with_another_key(signed, stranger, tmp_path):
    done = dnf_query(signed.folder / "rpm", stranger.public, tmp_path)
    assert done.returncode != 0
    assert "lumenctl" not in done.stdout
