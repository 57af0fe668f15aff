"""lumenpanel, the panel simulator, started on loopback for a suite or a benchmark: it is up once
it has printed a `listening on ADDR:PORT` line for each of its panels (and, with a view, the
`lumenpanel shows the panel at URL` line, `shows N panels at URL` for a fleet), and it is stopped
with SIGTERM.

Its standard output and standard error go to files, not pipes: a fleet prints more than a pipe
holds unread, and what Wine starts beside a program inherits its pipes and holds them open long
after the program has ended."""

import os
import signal
import socket
import subprocess
import tempfile
import time
from contextlib import ExitStack, contextmanager

from programs import is_windows, lumenctl_command

LISTENING = "listening on "
# The view's line begins so, and ends with " at " and its address.
SHOWN = "lumenpanel shows "


class Simulator:
    """lumenpanel from `command` (which may carry a prefix such as qemu-user or Wine) with
    `options`, listening at `listen` with `panels` panels and, given `web`, its view there.
    `hosts` are the panels' addresses, `host` the first's and `url` the view's page.

    stop() sends SIGTERM and waits `stop_within` seconds for the end; with `check_exit` it asserts
    that the simulator ended cleanly, as a sanitizer's report would not let it. A Windows
    simulator under Wine is exempt: the signal ends Wine, not the program, and Wine may take its
    time. Used in a `with` block, it is stopped at the block's end, or killed when the block
    raised."""

    def __init__(self, command: list[str], *options: str, listen: str = "127.0.0.1:0",
                 panels: int = 1, web: str | None = None, start_within: float = 60,
                 stop_within: float = 10, check_exit: bool = True):
        self.command = [*command, "--listen", listen, *options]
        if panels != 1:
            self.command += ["--panels", str(panels)]
        if web is not None:
            self.command += ["--web", web]
        self.windows = is_windows(command)
        self.stop_within = stop_within
        self.check_exit = check_exit
        self.status: int | None = None
        self._stdout, self._stderr = tempfile.TemporaryFile(), tempfile.TemporaryFile()
        self._printed: str | None = None
        self._errors: str | None = None
        self.process = subprocess.Popen(self.command, stdin=subprocess.DEVNULL,
                                        stdout=self._stdout, stderr=self._stderr)
        deadline = time.monotonic() + start_within
        while True:
            lines = self.lines
            self.hosts = [line.removeprefix(LISTENING) for line in lines
                          if line.startswith(LISTENING)]
            shown = [line.rsplit(" at ", 1)[1] for line in lines if line.startswith(SHOWN)]
            if len(self.hosts) >= panels and (shown or web is None):
                break
            if self.process.poll() is not None or time.monotonic() > deadline:
                self.kill()
                raise RuntimeError(f"{' '.join(self.command)} did not start (status "
                                   f"{self.process.returncode}): {self.errors}")
            time.sleep(0.05)
        assert len(self.hosts) == panels, lines
        self.host = self.hosts[0]
        self.url = shown[0] if shown else None

    def _read(self, file, strict: bool) -> str:
        data = os.pread(file.fileno(), os.fstat(file.fileno()).st_size, 0)
        # A running or killed simulator may be in the middle of a character; one that has ended
        # by itself has written only UTF-8.
        text = data.decode("utf-8", errors="strict" if strict else "replace")
        # A Windows program ends its lines with CR LF.
        return text.replace("\r\n", "\n") if self.windows else text

    @property
    def printed(self) -> str:
        """What it has printed on standard output: so far, or all of it once it has ended."""
        return self._printed if self._printed is not None else self._read(self._stdout, False)

    @property
    def lines(self) -> list[str]:
        return self.printed.splitlines()

    @property
    def errors(self) -> str:
        """What it has printed on standard error."""
        return self._errors if self._errors is not None else self._read(self._stderr, False)

    def lumenctl(self, *args: str, panel: int = 0, command: list[str] | None = None) -> None:
        """Runs lumenctl (default: LUMENCTL_COMMAND's) against panel number `panel` and checks
        that the panel acknowledged."""
        done = subprocess.run([*(command or lumenctl_command()), "--host", self.hosts[panel],
                               *args], capture_output=True, timeout=30)
        assert (done.returncode, done.stdout) == (0, b"OK\n"), done.stderr

    def _end(self, strict: bool = True) -> None:
        """Takes in what it printed, once it has ended (`strict`: by itself, not killed)."""
        self.status = self.process.returncode
        self._printed = self._read(self._stdout, strict)
        self._errors = self._read(self._stderr, False)
        self._stdout.close()
        self._stderr.close()

    def kill(self) -> None:
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        if self.status is None:
            self._end(strict=False)

    def ended(self, within: float) -> int:
        """Waits up to `within` seconds for it to end by itself, and gives its status."""
        if self.status is None:
            self.process.wait(timeout=within)
            self._end()
        return self.status

    def stop(self) -> list[str]:
        """Stops it with SIGTERM and gives the lines it printed."""
        if self.status is not None:
            return self.lines
        self.process.send_signal(signal.SIGTERM)
        try:
            self.process.wait(timeout=self.stop_within)
        except subprocess.TimeoutExpired:
            self.kill()
            assert self.windows, f"lumenpanel did not end within {self.stop_within} s of SIGTERM"
            return self.lines
        self._end()
        if self.check_exit and not self.windows:
            assert self.status == 0, f"lumenpanel ended with status {self.status}: {self.errors}"
        return self.lines

    def __enter__(self):
        return self

    def __exit__(self, kind, *_):
        if kind is None:
            self.stop()
        else:
            self.kill()


@contextmanager
def simulators(command: list[str], **defaults):
    """A function that starts a Simulator of `command` with the given options and keywords (over
    `defaults`); each is stopped when the block ends."""
    with ExitStack() as stack:
        def start(*options: str, **keywords) -> Simulator:
            return stack.enter_context(Simulator(command, *options, **{**defaults, **keywords}))
        yield start


def consecutive_free_ports(count: int) -> int:
    """The first of `count` consecutive loopback ports that are free now, for a fleet that
    listens on consecutive ports."""
    for _ in range(50):
        with socket.socket() as probe:
            probe.bind(("127.0.0.1", 0))
            first = probe.getsockname()[1]
        if first + count > 65536:
            continue
        probes = []
        try:
            for port in range(first, first + count):
                probes.append(socket.socket())
                probes[-1].bind(("127.0.0.1", port))
            return first
        except OSError:
            continue
        finally:
            for probe in probes:
                probe.close()
    raise RuntimeError(f"no {count} consecutive free ports")
