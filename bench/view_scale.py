#!/usr/bin/env python3
"""The view at the simulator's limits: 1000 panels of 255 lines each, every line written, shown
in headless Chromium. Prints how long the page takes to draw its first screen of the full fleet
(the goal is under 5 s), and Chromium's memory then and again after every line of every panel is
written once more while the page shows them live (the goal is under 500 MB): the page's
JavaScript heap in use, and the resident (RSS) and proportional (PSS) memory of all of
Chromium's processes summed, from /proc (Linux). The same browser showing a blank page first
gives what Chromium holds of its own, which the page's figures include. Ends with status 1 when
a figure misses its goal.

Run by hand, in a network namespace where only loopback is up; it needs chromium,
chromedriver, python3-selenium. Usage: view_scale.py LUMENPANEL"""

import asyncio
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "tests/shared"))
sys.path.insert(0, str(Path(__file__).resolve().parent))
import chromium  # noqa: E402
import frames  # noqa: E402
from report import Goals, Table  # noqa: E402
from simulator import Simulator  # noqa: E402

PANELS = 1000
LINES = 255
# Panels written at once, each on a connection of its own.
WRITERS = 100
# The goals: the first screen's time, and Chromium's memory once every panel is written.
FIRST_SCREEN_GOAL_S = 5
MEMORY_GOAL_MB = 500
# Far longer than the page needs, for a loaded machine.
PATIENCE_S = 600
# The browser suite's window, at device scale factor 1.
WINDOW = (1400, 1000)

FIRST_SCREEN, FIRST_PSS, LIVE_PSS, LIVE_RSS, HEAP, BLANK_PSS = (
    "the page's first screen, from its load", "Chromium after the first screen, PSS",
    "Chromium after every line was written again live, PSS",
    "the same, RSS (shared pages counted once for each process)", "the page's JavaScript heap",
    "Chromium with a blank page, PSS")
TABLE = Table((f"{PANELS} panels of {LINES} lines, every line written", "figure", "goal"),
              (FIRST_SCREEN, FIRST_PSS, LIVE_PSS, LIVE_RSS, HEAP, BLANK_PSS))
TABLES = [TABLE]


async def write_panel(host: str, texts: list[str]) -> None:
    """Writes every line of the panel at `host` on one connection, the requests sent together,
    and checks every acknowledgement."""
    address, port = host.rsplit(":", 1)
    reader, writer = await asyncio.open_connection(address, int(port))
    writer.write(b"".join(frames.write_variable(line, text)
                          for line, text in enumerate(texts, start=1)))
    await writer.drain()
    for _ in texts:
        if frames.decode(await reader.readuntil(b"\xc1")).command != frames.ACK_COMMAND:
            raise SystemExit(f"{host}: no acknowledgement")
    writer.close()


async def write_all(hosts: list[str], text_of) -> None:
    """Writes every line of every panel, WRITERS panels at a time."""
    slots = asyncio.Semaphore(WRITERS)

    async def one(number: int, host: str) -> None:
        async with slots:
            await write_panel(host, [text_of(number, line) for line in range(1, LINES + 1)])
    await asyncio.gather(*(one(number, host) for number, host in enumerate(hosts, start=1)))


def descendants(root: int) -> list[int]:
    """The processes started, directly or not, by process `root`."""
    children: dict[int, list[int]] = {}
    for entry in Path("/proc").iterdir():
        if entry.name.isdigit():
            try:
                # The parent is the fourth field, after the name in parentheses.
                parent = int((entry / "stat").read_text().rsplit(")", 1)[1].split()[1])
            except (OSError, IndexError):
                continue
            children.setdefault(parent, []).append(int(entry.name))
    found, pending = [], [root]
    while pending:
        for child in children.get(pending.pop(), []):
            found.append(child)
            pending.append(child)
    return found


def memory_kib(pid: int) -> tuple[int, int]:
    """The resident and the proportional memory of a process, in KiB; nothing for one gone."""
    try:
        fields = dict(line.split(":", 1) for line in
                      Path(f"/proc/{pid}/smaps_rollup").read_text().splitlines()[1:])
    except OSError:
        return 0, 0
    return int(fields["Rss"].split()[0]), int(fields["Pss"].split()[0])


def chromium_memory(browser) -> dict[str, float]:
    """The page's JavaScript heap in use and Chromium's summed RSS and PSS, in MB, after a
    garbage collection."""
    browser.execute_cdp_cmd("HeapProfiler.collectGarbage", {})
    metrics = browser.execute_cdp_cmd("Performance.getMetrics", {})["metrics"]
    heap = next(metric["value"] for metric in metrics if metric["name"] == "JSHeapUsedSize")
    processes = [pid for pid in descendants(browser.service.process.pid)
                 if "chrom" in Path(f"/proc/{pid}/comm").read_text(errors="replace")]
    rss, pss = (sum(values) for values in zip(*(memory_kib(pid) for pid in processes)))
    return {"heap": heap / 1e6, "rss": rss * 1024 / 1e6, "pss": pss * 1024 / 1e6,
            "processes": len(processes)}


def wait_until(browser, script: str) -> None:
    deadline = time.monotonic() + PATIENCE_S
    while not browser.execute_script(script):
        if time.monotonic() > deadline:
            raise SystemExit(f"the page never got to: {script}")
        time.sleep(0.05)


# The page is live and every face near the viewport is drawn and up to date.
DRAWN = ("return document.getElementById('connection').dataset.state === 'live'"
         " && view.seen.size > 0 && view.dirty.size === 0 && view.changed.size === 0"
         " && [...view.seen].every(i => view.elements[i].canvas)")


def shows_everywhere(text: str) -> str:
    """A script that tells whether the page holds `text` as the last line of every panel."""
    return (f"return view.panels.length === {PANELS} && view.panels.every("
            f"(p, i) => p.variables['{LINES}'] === `{text}`.replace('#', i + 1))")


def main() -> None:
    lumenpanel = sys.argv[1]
    with Simulator([lumenpanel], "--lines", str(LINES), panels=PANELS, web="127.0.0.1:0",
                   start_within=120, stop_within=60) as simulator:
        began = time.perf_counter()
        asyncio.run(write_all(simulator.hosts, lambda n, line: f"Panel {n} line {line}"))
        print(f"{PANELS} panels of {LINES} lines written in {time.perf_counter() - began:.1f} s")
        with chromium.browser(WINDOW) as browser:
            browser.execute_cdp_cmd("Performance.enable", {})
            browser.get("about:blank")
            time.sleep(2)
            blank = chromium_memory(browser)
            began = time.perf_counter()
            browser.get(simulator.url)
            wait_until(browser, DRAWN)
            # Drawn: the frame that shows it has been painted.
            browser.execute_script("return new Promise(done => requestAnimationFrame("
                                   "() => requestAnimationFrame(done)))")
            first = time.perf_counter() - began
            wait_until(browser, shows_everywhere(f"Panel # line {LINES}"))
            shown = chromium_memory(browser)

            began = time.perf_counter()
            asyncio.run(write_all(simulator.hosts, lambda n, line: f"Again {n}, line {line}"))
            wait_until(browser, shows_everywhere(f"Again #, line {LINES}"))
            wait_until(browser, DRAWN)
            print(f"every line written again and shown live in {time.perf_counter() - began:.1f} s;"
                  f" Chromium's processes: {shown['processes']}")
            live = chromium_memory(browser)
    goals = Goals()
    goals.at_most(f"{FIRST_SCREEN}, s", first, FIRST_SCREEN_GOAL_S)
    goals.at_most(f"{LIVE_PSS}, MB", live["pss"], MEMORY_GOAL_MB)
    print(f"the page's share above a blank page: PSS {live['pss'] - blank['pss']:.0f} MB")
    print()
    print(TABLE.render({
        FIRST_SCREEN: [f"{first:.2f} s", f"under {FIRST_SCREEN_GOAL_S} s"],
        FIRST_PSS: [f"{shown['pss']:.0f} MB", ""],
        LIVE_PSS: [f"{live['pss']:.0f} MB", f"under {MEMORY_GOAL_MB} MB"],
        LIVE_RSS: [f"{live['rss']:.0f} MB", ""],
        HEAP: [f"{live['heap']:.0f} MB", ""],
        BLANK_PSS: [f"{blank['pss']:.0f} MB", ""]}))
    goals.end()


if __name__ == "__main__":
    main()
