"""lumenfleet --metrics: a run's outcome for Prometheus, in the file that node_exporter's textfile
collector reads. It says of each panel what --json says, whatever its host text holds; it is
replaced at once, so that a collector reading it while runs replace it never sees a part of one;
and a file that cannot be written fails the run once every panel was written and reported."""

import os
import re
import stat
import subprocess
import threading
import time
import urllib.request
from collections import Counter
from contextlib import contextmanager

import pytest
from prometheus_client.parser import text_string_to_metric_families

from fake_panel import unused_port
from harness import WINDOWS, Run, environment, os_error
from programs import ROOT
from test_fleet import FLEET, TARGET, Simulator, results, summary, write_list, write_plan

# The outcomes as --json names them: the metrics list every one, zeros included.
OUTCOMES = ["acknowledged", "cannot-resolve", "connection-failed", "send-failed", "read-failed",
            "silent", "no-valid-reply", "refused", "interrupted", "not-started"]
RUN_METRICS = ["lumenfleet_last_run_timestamp_seconds", "lumenfleet_last_run_duration_seconds",
               "lumenfleet_last_run_panels"]
PANEL_METRICS = ["lumenfleet_panel_acknowledged", "lumenfleet_panel_outcome",
                 "lumenfleet_panel_duration_seconds"]
NODE_EXPORTER = "/usr/bin/prometheus-node-exporter"


def fleet(*args, log: str | None = None) -> Run:
    """Runs lumenfleet under a umask that would keep a file it makes from every other user."""
    done = subprocess.run([*FLEET, *map(str, args)], stdin=subprocess.DEVNULL,
                          capture_output=True, env=environment(log), timeout=120, umask=0o077)
    return Run(done.returncode, done.stdout, done.stderr, TARGET)


Samples = dict[str, dict[tuple, float]]


def labels(**given: str) -> tuple:
    """A sample's labels as a key: those with a value, as Prometheus counts an empty one as
    absent, which node_exporter gives a panel without an address."""
    return tuple(sorted((name, value) for name, value in given.items() if value))


def parsed(text: str) -> Samples:
    """Every sample of lumenfleet's metrics in a text of the exposition format, by metric and
    labels; each is a gauge with a help of its own, and no sample carries a timestamp."""
    samples = {}
    for family in text_string_to_metric_families(text):
        if not family.name.startswith("lumenfleet_"):
            continue
        assert (family.type, bool(family.documentation)) == ("gauge", True), family
        assert family.name not in samples, family.name  # each family one group
        samples[family.name] = {}
        for sample in family.samples:
            assert (sample.name, sample.timestamp) == (family.name, None), sample
            key = labels(**sample.labels)
            assert key not in samples[family.name], sample
            samples[family.name][key] = sample.value
    return samples


def expected(panels: list[dict]) -> Samples:
    """What the metrics say of the panels that a run's --json gives, but the run's own time and
    duration."""
    counts = Counter(panel["outcome"] for panel in panels)
    samples = {"lumenfleet_last_run_panels": {labels(outcome=outcome): counts[outcome]
                                              for outcome in OUTCOMES}}
    if not panels:
        return samples
    acknowledged, outcomes, seconds = {}, {}, {}
    for panel in panels:
        own = {"host": panel["host"], "address": panel["address"]}
        acknowledged[labels(**own)] = int(panel["status"] == 0)
        for outcome in OUTCOMES:
            outcomes[labels(**own, outcome=outcome)] = int(outcome == panel["outcome"])
        seconds[labels(**own)] = panel["seconds"]
    return {**samples, "lumenfleet_panel_acknowledged": acknowledged,
            "lumenfleet_panel_outcome": outcomes, "lumenfleet_panel_duration_seconds": seconds}


def check_against_json(samples: Samples, panels: list[dict], ran_from: float, ran_to: float):
    """The metrics of a run that `panels` reports and that ran between two times of the clock."""
    [[(_, ended)]] = [samples.pop(RUN_METRICS[0]).items()]
    [[(_, took)]] = [samples.pop(RUN_METRICS[1]).items()]
    assert ran_from <= ended <= ran_to
    assert max([panel["seconds"] for panel in panels], default=0) <= took <= ran_to - ran_from
    assert samples == expected(panels)


def run_with_metrics(metrics, *args, log: str | None = None) -> tuple[Run, float, float]:
    """lumenfleet with --json and --metrics `metrics`, and the times between which it ran."""
    ran_from = time.time()
    result = fleet("--json", "--metrics", metrics, *args, log=log)
    return result, ran_from, time.time()


def read_text(path) -> str:
    """A file's text as it stands: a carriage return in a label's value is no line end."""
    return path.read_bytes().decode("utf-8")


def written_alone(metrics) -> str:
    """The file's text, once it stands alone in its folder, readable by everyone (on POSIX)
    whatever the umask."""
    assert os.listdir(metrics.parent) == [metrics.name]
    if not WINDOWS:
        assert stat.S_IMODE(metrics.stat().st_mode) == 0o644
    text = read_text(metrics)
    assert text.endswith("\n")
    return text


def test_the_metrics_say_of_each_panel_what_its_json_says(tmp_path):
    metrics = tmp_path / "metrics" / "lumenfleet.prom"
    metrics.parent.mkdir()
    with Simulator(panels=2) as panels, Simulator("--reply-command", "21") as refusing:
        # The first panel twice, in two spellings of its address: one panel, one series.
        first = panels.hosts[0]
        respelled = first.replace(":", ":0")
        listed = write_list(tmp_path / "panels.txt", *panels.hosts, respelled, refusing.host,
                            f"127.0.0.1:{unused_port()}", "127.0.0.1:")
        result, ran_from, ran_to = run_with_metrics(metrics, listed, "display-on")
    assert result.status == 1
    panels_json = results(result)
    assert sorted(panel["outcome"] for panel in panels_json) == [
        "acknowledged", "acknowledged", "cannot-resolve", "connection-failed", "refused"]
    assert [panel["lines"] for panel in panels_json if panel["host"] == first] == [[1, 3]]
    samples = parsed(written_alone(metrics))
    assert list(samples) == RUN_METRICS + PANEL_METRICS
    check_against_json(samples, panels_json, ran_from, ran_to)

    # The next run replaces the file: a run of no panels has the run's metrics alone.
    empty = write_list(tmp_path / "none.txt")
    result, ran_from, ran_to = run_with_metrics(metrics, empty, "display-on")
    assert (result.status, result.stdout) == (0, b"")
    samples = parsed(written_alone(metrics))
    assert list(samples) == RUN_METRICS
    check_against_json(samples, [], ran_from, ran_to)


# The documents that show the alert rule for a panel that has not acknowledged.
RULE_DOCUMENTS = [ROOT / "README.md", ROOT / "doc/lumenfleet.1.scd"]


def alert_rule(document) -> tuple[str, str, str, str]:
    """The metric, comparison, value and `for` of the one alert rule that `document` shows."""
    [rule] = re.findall(r"^\s*expr: (\w+) (==|!=|<|>) (\d+)\n\s*for: (\w+)$",
                        document.read_text("utf-8"), re.M)
    return rule


@pytest.mark.parametrize("document", RULE_DOCUMENTS, ids=lambda document: document.name)
def test_the_documents_alert_rule_picks_out_the_panels_that_did_not_acknowledge(document,
                                                                              tmp_path):
    metric, comparison, value, hold = alert_rule(document)
    assert hold == "10m"
    metrics = tmp_path / "lumenfleet.prom"
    with Simulator() as panel, Simulator("--reply-command", "21") as refusing:
        listed = write_list(tmp_path / "panels.txt", panel.host, refusing.host)
        result, _, _ = run_with_metrics(metrics, listed, "display-on")
    assert result.status == 1
    compare = {"==": float.__eq__, "!=": float.__ne__, "<": float.__lt__, ">": float.__gt__}
    alerting = {dict(key)["host"] for key, sample in parsed(read_text(metrics))[metric].items()
                if compare[comparison](sample, float(value))}
    assert alerting == {refusing.host}


# Host texts that a plan may hold, each failing at its port, which no name server is asked for.
HOSTILE = ['say "hi":', "back\\slash:", "line\nfeed:", "not\\na line feed:",
           "port:ends in a backslash\\", 'x"} 1\nlumenfleet_panel_acknowledged{host="forged:',
           "tab\tand\rreturn:",
           "P\u0159\u00edli\u0161 \u017elu\u0165ou\u010dk\u00fd:", "{}=,#:"]


def test_host_texts_of_any_characters_are_labels_that_read_back_as_given(tmp_path):
    metrics = tmp_path / "lumenfleet.prom"
    with Simulator() as panel:
        plan = write_plan(tmp_path / "plan.jsonl", *[(host, ["display-on"])
                                                     for host in [*HOSTILE, panel.host]])
        result, ran_from, ran_to = run_with_metrics(metrics, "--plan", plan)
    assert result.status == 1
    panels_json = results(result)
    assert sorted(panel["host"] for panel in panels_json) == sorted([*HOSTILE, panel.host])
    samples = parsed(read_text(metrics))
    check_against_json(samples, panels_json, ran_from, ran_to)
    # Every sample is one of a panel's own: none is forged by a text.
    hosts = {dict(key)["host"] for key in samples["lumenfleet_panel_outcome"]}
    assert hosts == {*HOSTILE, panel.host}


@pytest.mark.parametrize("make, error", [
    ("folder-missing", os_error("No such file or directory (os error 2)")),
    ("a-folder", os_error("Is a directory (os error 21)")),
], ids=["folder-missing", "a-folder"])
def test_a_file_that_cannot_be_written_fails_the_run_after_every_panel(make, error, tmp_path):
    folder = tmp_path / "folder"
    folder.mkdir()
    if make == "folder-missing":
        metrics = folder / "missing" / "lumenfleet.prom"
    else:
        metrics = folder / "lumenfleet.prom"
        metrics.mkdir()
    with Simulator() as panel:
        listed = write_list(tmp_path / "panels.txt", panel.host)
        result, _, _ = run_with_metrics(metrics, listed, "display-on")
        panel.stop()
    # The panel was written and reported; the file's failure is the run's, before the summary.
    assert panel.state(panel.host)[0].endswith("1 request")
    [reported] = results(result)
    assert reported["outcome"] == "acknowledged"
    assert result.status == 1
    [(level, message), last] = result.events
    assert (level, last) == ("ERROR", summary(1, 1, 0))
    assert message.startswith(f"cannot write {metrics}: "), message
    assert re.fullmatch(error, message.removeprefix(f"cannot write {metrics}: "))
    # Nothing left behind.
    assert sorted(os.listdir(folder)) == ([] if make == "folder-missing" else [metrics.name])


@contextmanager
def node_exporter(folder):
    """Debian's node_exporter on a free loopback port, its textfile collector alone reading
    `folder`: the address of its metrics."""
    for _ in range(5):  # another program may take the port first
        port = unused_port()
        process = subprocess.Popen(
            [NODE_EXPORTER, "--collector.disable-defaults", "--collector.textfile",
             f"--collector.textfile.directory={folder}", "--web.disable-exporter-metrics",
             f"--web.listen-address=127.0.0.1:{port}"],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        url = f"http://127.0.0.1:{port}/metrics"
        try:
            deadline = time.monotonic() + 10
            while process.poll() is None and time.monotonic() < deadline:
                try:
                    urllib.request.urlopen(url, timeout=5).close()
                except OSError:
                    time.sleep(0.02)
                    continue
                yield url
                return
        finally:
            process.terminate()
            process.wait()
    raise AssertionError("node_exporter did not start")


def scraped(url: str) -> str:
    with urllib.request.urlopen(url, timeout=10) as response:
        return response.read().decode("utf-8")


def test_node_exporter_reads_every_run_whole_while_runs_replace_the_file(tmp_path):
    folder = tmp_path / "textfiles"
    folder.mkdir()
    metrics = folder / "lumenfleet.prom"
    # Panels enough that the file takes a while to write, most of them failing at once, and
    # every host text that the exposition format escapes.
    with Simulator() as panel:
        hosts = [panel.host, *HOSTILE, *[f"panel-{i}:" for i in range(300)]]
        plan = write_plan(tmp_path / "plan.jsonl", *[(host, ["display-on"]) for host in hosts])
        # Its hundreds of failures unlogged.
        runs = [results(run_with_metrics(metrics, "--plan", plan, log="")[0])]
        with node_exporter(folder) as url:
            scrapes, done = [], threading.Event()

            def scrape_until_done():
                while not done.is_set():
                    scrapes.append(scraped(url))

            scraper = threading.Thread(target=scrape_until_done)
            scraper.start()
            try:
                # A handful of runs, while at least as many scrapes are made; a scraper that
                # failed ends them, and the last scrape below says why.
                while (len(runs) < 5 or len(scrapes) < 5) and scraper.is_alive():
                    runs.append(results(run_with_metrics(metrics, "--plan", plan, log="")[0]))
            finally:
                done.set()
                scraper.join()
            scrapes.append(scraped(url))
    assert len(runs) >= 5 and len(scrapes) > 5, (len(runs), len(scrapes))
    # Each scrape found a whole file, that of one of the runs, the last one's at the end.
    of_runs = [expected(panels) for panels in runs]
    for text in scrapes:
        assert "\nnode_textfile_scrape_error 0\n" in text
        samples = parsed(text)
        for name in RUN_METRICS[:2]:
            assert len(samples.pop(name)) == 1
        assert samples in of_runs
    assert samples == of_runs[-1]
