"""The .deb itself: lintian, its control fields, its files, and the programs in it."""

import re
import subprocess

import pytest

from conftest import (EXAMPLES, LOG_FILE, PROGRAMS, VERSION, check_programs_work_together,
                      only)


def field(package, name: str) -> str:
    return subprocess.run(["dpkg-deb", "-f", str(package), name], capture_output=True, text=True,
                          check=True).stdout.strip()


def test_lintian_finds_no_error_or_warning_and_no_hardening_missing():
    done = subprocess.run(["lintian", "--display-info", "--fail-on", "error,warning",
                           str(only("lumenctl_*.deb"))], capture_output=True, text=True)
    assert done.returncode == 0, done.stdout + done.stderr
    assert not re.search(r"^[EW]: ", done.stdout, re.M), done.stdout
    # What lintian misses of Debian's hardening it tells at info level.
    assert not re.search(r"^I: .*hardening-", done.stdout, re.M), done.stdout


# The Debian architecture of each processor that readelf names.
ARCHITECTURES = {"Advanced Micro Devices X86-64": "amd64", "AArch64": "arm64", "ARM": "armhf"}


def architecture_of(binary) -> str:
    """The Debian architecture that `binary` is built for."""
    header = subprocess.run(["readelf", "-h", binary], capture_output=True, text=True,
                            check=True).stdout
    return ARCHITECTURES[re.search(r"Machine: +(.+)", header)[1].strip()]


def test_file_name_and_control_fields(unpacked):
    package = only("lumenctl_*.deb")
    architecture = architecture_of(unpacked / "usr/bin/lumenctl")
    assert field(package, "Architecture") == architecture
    assert package.name == f"lumenctl_{VERSION}_{architecture}.deb"
    assert [field(package, name) for name in ("Package", "Version", "Section", "Priority")] == [
        "lumenctl", VERSION, "utils", "optional"]
    assert re.fullmatch(r".+ <[^@ ]+@[^@ ]+>", field(package, "Maintainer"))
    # Computed from the binaries, which link the C++ runtime in: the C library alone, of the
    # package's own architecture.
    assert re.fullmatch(r"libc6 \(>= [0-9.]+\)", field(package, "Depends"))
    assert field(package, "Homepage") == ""
    summary, *long = field(package, "Description").splitlines()
    assert summary and len(long) >= 3


def test_the_package_holds_what_an_installation_needs(unpacked):
    files = {str(path.relative_to(unpacked)) for path in unpacked.rglob("*") if path.is_file()}
    assert files == {
        *(f"usr/bin/{program}" for program in PROGRAMS),
        *(f"usr/share/man/man1/{program}.1.gz" for program in PROGRAMS),
        *(f"usr/share/bash-completion/completions/{program}" for program in PROGRAMS),
        *(f"usr/share/zsh/vendor-completions/_{program}" for program in PROGRAMS),
        *(f"usr/share/fish/vendor_completions.d/{program}.fish" for program in PROGRAMS),
        "usr/share/doc/lumenctl/copyright",
        "usr/share/doc/lumenctl/changelog.gz",
        "usr/share/doc/lumenctl/README.md",
        "usr/share/doc/lumenctl/lumenpanel-view.png",
        *(f"usr/share/doc/lumenctl/examples/{name}" for name in EXAMPLES),
        "usr/share/lintian/overrides/lumenctl",
        "etc/logrotate.d/lumenctl",
    }
    # The package never makes the log directory: that is the administrator's to create.
    assert not (unpacked / "velkor").exists()


def test_the_readme_is_for_the_people_who_use_the_programs(unpacked):
    """The packaged README speaks of nothing that a package lacks (the source tree's scripts,
    benchmarks and suites, build folders and presets, the developers' guide), and every picture
    it shows is beside it."""
    doc = unpacked / "usr/share/doc/lumenctl"
    text = (doc / "README.md").read_text()
    for word in ("scripts/", "bench/", "tests/", "build/", "--preset", "DEVELOPING", "<!--"):
        assert word not in text, word
    pictures = re.findall(r"!\[[^\]]*\]\(([^)]+)\)", text)
    assert pictures
    for picture in pictures:
        assert (doc / picture).is_file(), picture


def test_the_unpacked_programs_run(unpacked):
    check_programs_work_together(unpacked / "usr/bin")


@pytest.mark.parametrize("program", PROGRAMS)
def test_binaries_keep_their_symbols_and_their_debug_information_is_split_off(
        program, unpacked, debug_symbols):
    binary = unpacked / "usr/bin" / program
    sections = subprocess.run(["readelf", "-S", "-W", binary], capture_output=True, text=True,
                              check=True).stdout
    assert " .symtab " in sections  # names for panic reports
    assert ".debug_info" not in sections
    notes = subprocess.run(["readelf", "-n", binary], capture_output=True, text=True,
                           check=True).stdout
    build_id = re.search(r"Build ID: ([0-9a-f]+)", notes)[1]
    debug = debug_symbols / f"usr/lib/debug/.build-id/{build_id[:2]}/{build_id[2:]}.debug"
    assert ".debug_info" in subprocess.run(["readelf", "-S", "-W", debug], capture_output=True,
                                           text=True, check=True).stdout


# The shared libraries that the programs load: the C library and its dynamic loader, as the C++
# runtime, fmt and Boost are linked in; and on armhf, for lumenfleet, the C library's math part,
# whose floor the C++ runtime's hash tables call there (32-bit ARM has no instruction for it).
LOADERS = {"amd64": "ld-linux-x86-64.so.2", "arm64": "ld-linux-aarch64.so.1",
           "armhf": "ld-linux-armhf.so.3"}
MATH = {("armhf", "lumenfleet")}


@pytest.mark.parametrize("program", PROGRAMS)
def test_binaries_need_no_shared_library_beyond_the_c_librarys(program, unpacked):
    binary = unpacked / "usr/bin" / program
    dynamic = subprocess.run(["readelf", "-d", "-W", binary], capture_output=True, text=True,
                             check=True).stdout
    needed = re.findall(r"\(NEEDED\)\s+Shared library: \[(.+)\]", dynamic)
    architecture = architecture_of(binary)
    math = ["libm.so.6"] if (architecture, program) in MATH else []
    assert sorted(needed) == sorted([*math, "libc.so.6", LOADERS[architecture]])


@pytest.mark.parametrize("program", PROGRAMS)
def test_binaries_carry_debians_hardening(program, unpacked):
    binary = unpacked / "usr/bin" / program

    def readelf(option: str) -> str:
        return subprocess.run(["readelf", option, "-W", binary], capture_output=True, text=True,
                              check=True).stdout

    assert "DYN (Position-Independent Executable file)" in readelf("--file-header")
    assert " GNU_RELRO " in readelf("--program-headers")
    assert re.search(r"\(FLAGS_1\)\s+Flags: NOW PIE$", readelf("--dynamic"), re.M)  # bind-now
    symbols = readelf("--dyn-syms")
    assert " __stack_chk_fail@" in symbols  # the stack protector
    assert re.search(r" __\w+_chk@", symbols)  # fortified functions


def test_debug_symbol_checksums_name_the_installed_paths(debug_symbols):
    sums = subprocess.run(["dpkg-deb", "-I", str(only("lumenctl-dbgsym_*.ddeb")), "md5sums"],
                          capture_output=True, text=True, check=True).stdout.splitlines()
    installed = sorted(str(path.relative_to(debug_symbols))
                       for path in debug_symbols.rglob("*.debug"))
    assert sorted(line.split("  ", 1)[1] for line in sums) == installed


def test_log_rotation_is_accepted_by_logrotate(unpacked, tmp_path):
    config = unpacked / "etc/logrotate.d/lumenctl"
    assert config.read_text().count(f"{LOG_FILE} {{") == 1
    done = subprocess.run(["logrotate", "--debug", "--state", str(tmp_path / "state"), config],
                          capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    assert "error" not in done.stderr.lower(), done.stderr
    for directive in ("weekly", "compress", "missingok", "notifempty"):
        assert re.search(rf"^\s*{directive}\s*$", config.read_text(), re.M)
