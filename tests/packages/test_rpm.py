"""The RPM that a native build makes beside the .deb: rpmlint, its header, its files in the places
Fedora and openSUSE use, its requirements, and the programs in it."""

import re
import subprocess
from pathlib import Path

import pytest

from conftest import BUILD, EXAMPLES, PROGRAMS, ROOT, VERSION, check_programs_work_together

pytestmark = pytest.mark.skipif(not list(BUILD.glob("*.rpm")), reason="only a native build makes "
                                "the RPM")

RPMLINT_FILTERS = ROOT / "packaging/rpm/lumenctl.rpmlintrc"
# Every file but the programs, as the .deb has them too.
SHARED = [
    *(f"usr/share/man/man1/{program}.1.gz" for program in PROGRAMS),
    *(f"usr/share/bash-completion/completions/{program}" for program in PROGRAMS),
    *(f"usr/share/fish/vendor_completions.d/{program}.fish" for program in PROGRAMS),
    "usr/share/doc/lumenctl/README.md",
    "usr/share/doc/lumenctl/lumenpanel-view.png",
    *(f"usr/share/doc/lumenctl/examples/{name}" for name in EXAMPLES),
    "etc/logrotate.d/lumenctl",
]


@pytest.fixture(scope="module")
def rpm() -> Path:
    [package] = BUILD.glob("lumenctl-*.rpm")
    return package


@pytest.fixture(scope="module")
def rpm_root(rpm, tmp_path_factory) -> Path:
    """The RPM's payload unpacked into a scratch directory."""
    root = tmp_path_factory.mktemp("rpm")
    payload = subprocess.run(["rpm2cpio", rpm], capture_output=True, check=True).stdout
    subprocess.run(["cpio", "-idm", "--quiet", "--no-absolute-filenames"], input=payload, cwd=root,
                   check=True)
    return root


def query(rpm, *options: str) -> list[str]:
    return subprocess.run(["rpm", "-qp", *options, rpm], capture_output=True, text=True,
                          check=True).stdout.splitlines()


def test_rpmlint_finds_no_error(rpm):
    done = subprocess.run(["rpmlint", "-r", RPMLINT_FILTERS, rpm], capture_output=True, text=True)
    assert done.returncode == 0, done.stdout + done.stderr
    assert " 0 errors" in done.stdout and ": E: " not in done.stdout, done.stdout


def test_file_name_and_header(rpm):
    assert rpm.name == f"lumenctl-{VERSION}-1.x86_64.rpm"
    [header] = query(rpm, "--queryformat", "%{NAME}|%{VERSION}|%{RELEASE}|%{ARCH}|%{LICENSE}")
    assert header.split("|") == ["lumenctl", VERSION, "1", "x86_64", "MIT"]
    changelog = query(rpm, "--changelog")
    assert re.fullmatch(rf"\* \w{{3}} \w{{3}} \d\d \d{{4}} .+ <[^@ ]+@[^@ ]+> - {VERSION}-1",
                        changelog[0]), changelog
    assert changelog[1].startswith("- ")


def test_files_are_where_fedora_and_opensuse_look_for_them(rpm, rpm_root):
    files = {str(path.relative_to(rpm_root)) for path in rpm_root.rglob("*")
             if path.is_file() and not path.is_symlink()}
    assert files == {*(f"usr/bin/{program}" for program in PROGRAMS), *SHARED,
                     "usr/share/licenses/lumenctl/LICENSE",
                     *(f"usr/share/zsh/site-functions/_{program}" for program in PROGRAMS)}
    assert query(rpm, "--configfiles") == ["/etc/logrotate.d/lumenctl"]
    assert query(rpm, "--licensefiles") == ["/usr/share/licenses/lumenctl/LICENSE"]
    # It owns its own directories, none of those that the system's packages own.
    directories = [line.split(" ", 1)[1] for line in
                   query(rpm, "--queryformat", "[%{FILEMODES:perms} %{FILENAMES}\n]")
                   if line.startswith("d")]
    assert sorted(directory for directory in directories
                  if not directory.startswith("/usr/lib/.build-id")) == [
        "/usr/share/doc/lumenctl", "/usr/share/doc/lumenctl/examples",
        "/usr/share/licenses/lumenctl"]


def test_shared_files_are_the_debian_packages_own(rpm_root, unpacked):
    for name in SHARED:
        assert (rpm_root / name).read_bytes() == (unpacked / name).read_bytes(), name


def test_requires_the_c_library_and_logrotate_alone(rpm):
    requirements = query(rpm, "--requires")
    names = {re.match(r"[^( ]+", requirement)[0] for requirement in requirements
             if not requirement.startswith(("rpmlib(", "config(", "rtld("))}
    # glibc's alone: libc and its loader.
    assert names == {"libc.so.6", "ld-linux-x86-64.so.2", "logrotate"}, requirements


def test_the_unpacked_programs_keep_their_symbols_and_run(rpm_root):
    for program in PROGRAMS:
        sections = subprocess.run(["readelf", "-S", "-W", rpm_root / "usr/bin" / program],
                                  capture_output=True, text=True, check=True).stdout
        assert " .symtab " in sections and ".debug_info" not in sections, program
    check_programs_work_together(rpm_root / "usr/bin")
