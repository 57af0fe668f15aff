"""The command line: help, version and usage errors, with their streams and statuses."""

import subprocess

import pytest

from harness import COMMAND, EMULATED, PROGRAM, WINDOWS, environment, run
from fake_panel import FakePanel

TOP_HELP_START = f"Control an RTG LED panel over TCP\n\nUsage: {PROGRAM} [OPTIONS] <COMMAND>\n".encode()


def test_no_arguments_prints_the_help_on_stderr_with_status_2():
    result = run()
    assert (result.status, result.stdout) == (2, b"")
    assert result.stderr.startswith(TOP_HELP_START)


@pytest.mark.parametrize("args", [["--help"], ["help"], ["--host", "127.0.0.1", "--help"]])
def test_top_level_help_goes_to_stdout(args):
    result = run(*args)
    assert (result.status, result.stderr) == (0, b"")
    assert result.stdout.startswith(TOP_HELP_START)
    for line in [
        b"  write-line      Write one variable text\n",
        b"  help            Print this message or the help of the given subcommand(s)\n",
        b"  -h, --host <HOST[:PORT]>  Panel address; the port defaults to 100 when omitted "
        b"[default: 192.168.1.100:100]\n",
        b"      --help                Print help\n",
        b"  -V, --version             Print version\n",
    ]:
        assert line in result.stdout


@pytest.mark.parametrize(
    "args, usage",
    [
        (["write-line", "--help"], "write-line [OPTIONS] <INDEX> <TEXT>"),
        (["help", "write-line"], "write-line [OPTIONS] <INDEX> <TEXT>"),
        (["write-lines", "--help"], "write-lines [OPTIONS] <TEXT>..."),
        (["help", "set-brightness"], "set-brightness [OPTIONS] <PERCENT>"),
        (["display-on", "--help", "-h", "x"], "display-on [OPTIONS]"),
    ],
)
def test_subcommand_help(args, usage):
    result = run(*args)
    assert (result.status, result.stderr) == (0, b"")
    assert f"\nUsage: {PROGRAM} {usage}\n".encode() in result.stdout
    assert b"--host <HOST[:PORT]>" in result.stdout
    assert b"--version" not in result.stdout


@pytest.mark.parametrize("args", [["-V"], ["--version"]])
def test_version(args):
    assert (run(*args).status, run(*args).stdout) == (0, b"lumenctl 0.2.0\n")


@pytest.mark.parametrize(
    "args, first_line",
    [
        (["write-line", "0", "x"], "invalid value '0' for '<INDEX>': 0 is not in 1..=255"),
        (["write-line", "256", "x"], "invalid value '256' for '<INDEX>': 256 is not in 1..=255"),
        (["set-brightness", "101"], "invalid value '101' for '<PERCENT>': 101 is not in 0..=100"),
        (["set-brightness", "abc"],
         "invalid value 'abc' for '<PERCENT>': invalid digit found in string"),
        (["set-brightness", ""],
         "invalid value '' for '<PERCENT>': cannot parse integer from empty string"),
        (["write-line", "99999999999999999999", "x"],
         "invalid value '99999999999999999999' for '<INDEX>': number too large to fit in target type"),
        (["write-line"], "the following required arguments were not provided:"),
        (["write-lines"], "the following required arguments were not provided:"),
        (["set-brightness"], "the following required arguments were not provided:"),
        (["frobnicate"], "unrecognized subcommand 'frobnicate'"),
        (["help", "frobnicate"], "unrecognized subcommand 'frobnicate'"),
        (["display-on", "--frob"], "unexpected argument '--frob' found"),
        (["display-on", "extra"], "unexpected argument 'extra' found"),
        (["write-line", "3", "-x"], "unexpected argument '-x' found"),
        (["display-on", "-V"], "unexpected argument '-V' found"),
        (["display-on", "-h"], "a value is required for '--host <HOST[:PORT]>' but none was supplied"),
        (["-h"], "a value is required for '--host <HOST[:PORT]>' but none was supplied"),
        (["--host", "127.0.0.1"], f"'{PROGRAM}' requires a subcommand but one was not provided"),
        (["-h", "a", "-h", "b", "display-on"],
         "the argument '--host <HOST[:PORT]>' cannot be used multiple times"),
        (["display-on", "--help=yes"],
         "unexpected value 'yes' for '--help' found; no more were expected"),
        (["--=x"], "unexpected argument '--=x' found"),
        (["--="], "unexpected argument '--=' found"),
        (["display-on", "--="], "unexpected argument '--=' found"),
    ],
)
def test_usage_errors(args, first_line):
    result = run(*args)
    assert (result.status, result.stdout) == (2, b"")
    text = result.stderr.decode()
    assert text.startswith(f"error: {first_line}\n")
    assert text.endswith("For more information, try '--help'.\n")


def test_missing_arguments_are_listed_by_value_name():
    text = run("write-line").stderr.decode()
    assert "not provided:\n  <INDEX>\n  <TEXT>\n" in text


def test_missing_subcommand_lists_the_subcommands():
    text = run("-h", "127.0.0.1").stderr.decode()
    assert ("[subcommands: write-line, write-lines, clear-lines, set-brightness, display-off, "
            "display-on, help]") in text


@pytest.mark.skipif(WINDOWS, reason="arguments reach Windows as UTF-16, and no unpaired surrogate "
                    "can be passed from here; the conversion is unit-tested")
def test_invalid_utf8_argument_is_a_usage_error():
    result = run("write-line", "1", b"caf\xe9")
    assert result.status == 2
    assert result.stderr.startswith(b"error: invalid UTF-8 was detected in one or more arguments\n")


@pytest.mark.parametrize(
    "host_form",
    [["--host", "{}"], ["--host={}"], ["-h", "{}"], ["-h{}"], ["-h={}"],
     # A port is its value whatever its leading zeros.
     ["--host", "127.0.0.1:0{port}"], ["--host", "127.0.0.1:0000000{port}"]],
)
def test_host_option_forms(host_form):
    with FakePanel() as panel:
        args = [part.format(panel.host, port=panel.port) for part in host_form]
        result = run(*args, "display-off")
    assert (result.status, result.stdout) == (0, b"OK\n")


def test_double_dash_lets_a_text_begin_with_a_hyphen():
    with FakePanel() as panel:
        result = run("--host", panel.host, "write-line", "3", "--", "-5 C")
    assert (result.status, result.stdout) == (0, b"OK\n")
    assert panel.requests == [bytes.fromhex("C0 01 80 68 01 03 05 2D 35 20 43 00 01 B6 C1")]


def test_lone_hyphen_is_a_value():
    with FakePanel() as panel:
        result = run("--host", panel.host, "write-line", "3", "-")
    assert result.status == 0
    assert panel.requests[0][7:9] == b"-\x00"


@pytest.mark.parametrize(
    "host, address",
    [
        ("127.0.0.1:", "127.0.0.1:"),
        ("[::1]", "[::1]"),
        ("127.0.0.1:99999", "127.0.0.1:99999"),
        # Only an IPv6 address stands in brackets: this is a host name, and no host has it.
        ("[127.0.0.1]:1", "[127.0.0.1]:1"),
    ],
)
def test_unresolvable_hosts_end_with_status_1(host, address):
    result = run("--host", host, "display-on")
    assert (result.status, result.stdout) == (1, b"")
    [(level, message)] = result.events
    assert level == "ERROR"
    assert message.startswith(f"cannot resolve {address}: ")


def test_resolution_failure_status_stays_when_filtered():
    result = run("--host", "127.0.0.1:", "display-on", log="lumenctl=off")
    assert (result.status, result.stderr) == (1, b"")


def test_host_without_port_gets_port_100_appended():
    # Nothing listens on port 100 of this loopback address, so the connection is refused;
    # the message shows that the default port was used.
    result = run("--host", "127.0.0.1", "display-on")
    assert result.status == 1
    [(_, message)] = result.events
    assert message.startswith("connection to 127.0.0.1:100 failed: ")


@pytest.mark.skipif(WINDOWS, reason="the emulator makes the program's path itself; the fallback "
                    "is unit-tested")
@pytest.mark.parametrize("argv0", ["x/", "/"])
def test_an_invoked_path_without_a_file_name_shows_as_lumenctl(argv0):
    if EMULATED:  # qemu-user hands the program the argv[0] that -0 gives it
        command = [*COMMAND[:-1], "-0", argv0, COMMAND[-1]]
    else:
        command = [argv0]
    done = subprocess.run([*command, "--host", "127.0.0.1"], executable=COMMAND[0],
                          capture_output=True, env=environment())
    assert done.returncode == 2
    assert done.stderr.startswith(b"error: 'lumenctl' requires a subcommand but one was not provided")
    assert b"\nUsage: lumenctl [OPTIONS] <COMMAND>\n" in done.stderr
