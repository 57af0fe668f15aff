"""Runs and their costs for the benchmarks: one run of a program, started with posix_spawn and
reaped with wait4, gives its wall time and its processor time (user and system, of all its
threads); rounds of several runs interleave them so that each sees the same machine; a run is
split over the cores it was given, its servers on one and its clients on the rest; a running
server's processor time is read from its threads; and ack servers listen on as many ports as
their open files allow."""

import os
import resource
import statistics
import subprocess
import tempfile
import time
from pathlib import Path
from typing import Callable, NamedTuple


class Cost(NamedTuple):
    """What a run took: wall time and user+system time, in seconds, its peak resident memory,
    in KiB, and its context switches, voluntary or not."""
    wall: float
    cpu: float
    peak_kib: int
    switches: int


def run(command: list[str], stdin: Path | None = None, status: int = 0) -> Cost:
    """Runs `command` with `stdin` (or nothing) on its standard input and its output dropped;
    fails with what it printed on standard error unless it ends with `status`."""
    with tempfile.TemporaryFile() as errors:
        actions = [(os.POSIX_SPAWN_OPEN, 0, str(stdin or os.devnull), os.O_RDONLY, 0),
                   (os.POSIX_SPAWN_OPEN, 1, os.devnull, os.O_WRONLY, 0),
                   (os.POSIX_SPAWN_DUP2, errors.fileno(), 2)]
        began = time.perf_counter()
        pid = os.posix_spawnp(command[0], command, os.environ, file_actions=actions)
        _, ended, usage = os.wait4(pid, 0)
        wall = time.perf_counter() - began
        if os.waitstatus_to_exitcode(ended) != status:
            errors.seek(0)
            raise SystemExit(f"{' '.join(command)} ended with status "
                             f"{os.waitstatus_to_exitcode(ended)}: {errors.read().decode()}")
    return Cost(wall, usage.ru_utime + usage.ru_stime, usage.ru_maxrss,
                usage.ru_nvcsw + usage.ru_nivcsw)


def batch(command: list[str], stdin: Path | None, runs: int) -> Cost:
    """The mean cost of `runs` runs of `command` one after another: for a run too short to time
    alone."""
    costs = [run(command, stdin) for _ in range(runs)]
    return Cost(sum(c.wall for c in costs) / runs, sum(c.cpu for c in costs) / runs,
                max(c.peak_kib for c in costs), sum(c.switches for c in costs) / runs)


def interleaved(cases: dict[str, Callable[[], Cost]], rounds: int) -> dict[str, list[Cost]]:
    """The costs of each case in `rounds` rounds, in each of which every case runs once, each
    going first, second, ... in turn."""
    names = list(cases)
    costs: dict[str, list[Cost]] = {name: [] for name in names}
    for number in range(rounds):
        shift = number % len(names)
        for name in names[shift:] + names[:shift]:
            costs[name].append(cases[name]())
    return costs


def median(costs: list[Cost]) -> Cost:
    """The median of each part of `costs`."""
    return Cost(*(statistics.median(values) for values in zip(*costs)))


def split_cores() -> tuple[set[int], int]:
    """The cores this run may use, split: the clients' (all but the last; all of them when there
    is one) and the last, the servers'."""
    cores = sorted(os.sched_getaffinity(0))
    return set(cores[:-1] or cores), cores[-1]


def pinned(core: int, command: list[str]) -> list[str]:
    """`command` run on `core` alone, its threads included."""
    return ["taskset", "-c", str(core), *command]


def open_files_limit() -> int:
    """The most files a process may open once it raises its own limit as far as it may."""
    return resource.getrlimit(resource.RLIMIT_NOFILE)[1]


def processor_time(pid: int) -> float:
    """The processor time, in seconds, that the threads of process `pid` have run so far (Linux:
    their schedstat, to the nanosecond); a thread that has ended no longer counts."""
    total = 0
    for task in Path(f"/proc/{pid}/task").iterdir():
        try:
            total += int((task / "schedstat").read_text().split()[0])
        except (OSError, IndexError):
            continue
    return total / 1e9


def start_ack_servers(ack_server: str, ports: int, core: int, reserve: int) -> tuple[
        list[subprocess.Popen], list[str]]:
    """Ack servers on `core` listening on `ports` loopback ports in all, each with as many as its
    open files allow besides `reserve` connections at once; and the panels' addresses."""
    per_server = open_files_limit() - reserve - 64
    if per_server < 1:
        raise SystemExit(f"the open-file limit ({open_files_limit()}) leaves no room for ports")
    servers, hosts = [], []
    while len(hosts) < ports:
        count = min(per_server, ports - len(hosts))
        server = subprocess.Popen(pinned(core, [ack_server, str(count)]), stdout=subprocess.PIPE,
                                  stdin=subprocess.DEVNULL)
        servers.append(server)
        for _ in range(count):
            line = server.stdout.readline()
            if not line:
                stop(servers)
                raise SystemExit(f"{ack_server} did not start")
            hosts.append(f"127.0.0.1:{int(line)}")
        server.stdout.close()
    return servers, hosts


def stop(servers: list[subprocess.Popen]) -> None:
    for server in servers:
        server.kill()
        server.wait()
