"""How the benchmarks report: each figure in a Markdown table of the form that README.md and
doc/DEVELOPING.md show, so that the documents' tables are copied from a run, and each goal that
a figure misses on a `missed:` line, after which the script ends with status 1.

A benchmark declares its tables in TABLES, their columns and rows without figures; the documents'
check reads them there, and `render` prints no row that is not declared."""

import statistics
import sys
from typing import Callable, NamedTuple, Sequence

MISSED = "missed: "


class Table(NamedTuple):
    """A table's column headers and the first cell of each row."""
    columns: tuple[str, ...]
    rows: tuple[str, ...]

    def render(self, figures: dict[str, Sequence[str]]) -> str:
        """The table with the cells after the first of each row, by row; every row is given."""
        if list(figures) != list(self.rows) or any(
                len(cells) != len(self.columns) - 1 for cells in figures.values()):
            raise ValueError(f"figures {figures} do not fit the table {self}")
        lines = ["| " + " | ".join(cells) + " |"
                 for cells in [self.columns, *((row, *figures[row]) for row in self.rows)]]
        return "\n".join([lines[0], "|" + "---|" * len(self.columns), *lines[1:]])


class Goals:
    """The goals that a run's figures are held to, and those they missed."""

    def __init__(self):
        self.missed: list[str] = []

    def at_most(self, figure: str, value: float, goal: float) -> bool:
        """Whether `value` of `figure` is within `goal`; a miss is kept for the end."""
        if value > goal:
            self.miss(f"{figure}: {value:.3g}, the goal is at most {goal:g}")
            return False
        return True

    def miss(self, text: str) -> None:
        """Keeps a goal missed, in words, for the end."""
        self.missed.append(text)

    def end(self) -> None:
        """Prints the goals missed and ends with status 1 if any was."""
        for miss in self.missed:
            print(MISSED + miss)
        sys.stdout.flush()
        if self.missed:
            sys.exit(1)


def milliseconds(seconds: float) -> str:
    return f"{seconds * 1000:.1f} ms"


def microseconds(seconds: float) -> str:
    return f"{seconds * 1e6:.2f} µs"


def ratio(value: float) -> str:
    return f"{value:.2f}"


def middle_half(values: Sequence[float], form: Callable[[float], str]) -> str:
    """The spread of a figure over its rounds: the first and the third quartile of `values`,
    each written by `form`."""
    first, _, third = statistics.quantiles(values, n=4)
    return f"{form(first)} to {form(third)}"


def paired_ratios(ours: Sequence[float], references: Sequence[float]) -> list[float]:
    """Each round's ratio of `ours` to `references`, the rounds paired in order: interleaved
    rounds see the same machine, so the ratio of a pair holds up where the machine's load
    shifts between rounds."""
    return [mine / theirs for mine, theirs in zip(ours, references)]


def ratio_with_spread(ratios: Sequence[float]) -> str:
    """The median of the rounds' ratios, which the goals hold, and the middle half of them."""
    return f"{ratio(statistics.median(ratios))} ({middle_half(ratios, ratio)})"
