"""The suite's fixtures: a private /velkor for the log-file tests, and the markers they use."""

import os
import shutil
import sys
from pathlib import Path

import pytest

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "shared"))
from harness import WINDOWS  # noqa: E402
from suite_support import can_mount_privately  # noqa: E402
from velkor import held_lock, mount_point, private_mount  # noqa: E402


def pytest_configure(config):
    config.addinivalue_line("markers", "velkor: uses the log directory under /velkor")
    config.addinivalue_line("markers", "slow: waits out a five-second time-out")
    # Known also when the suite runs without pytest-xdist.
    config.addinivalue_line("markers", "xdist_group(name): runs in one worker with its group")


@pytest.fixture(scope="session")
def velkor_mount_point():
    """/velkor, absent or empty. Where it does not exist, it is made for the session and removed
    afterwards; an existing one is never changed."""
    with held_lock():
        yield from _velkor_mount_point()


def _velkor_mount_point():
    if WINDOWS:
        # Wine's server opens files outside any mount namespace of the test, so the program
        # under Wine sees the real /velkor, which no other test may be using meanwhile.
        if int(os.environ.get("PYTEST_XDIST_WORKER_COUNT", "1")) > 1:
            pytest.skip("under Wine the /velkor tests run serially: -m velkor -p no:xdist")
        if os.path.lexists("/velkor"):
            pytest.skip("an existing /velkor is never changed")
    elif not can_mount_privately():
        pytest.skip("needs root and unshare to give /velkor a private mount")
    with mount_point() as path:
        yield path


@pytest.fixture
def velkor(velkor_mount_point, tmp_path):
    """A private /velkor: (its directory here, a prefix that runs a program with it mounted).
    Under Wine it is /velkor itself, emptied after each test."""
    if WINDOWS:
        root = Path(velkor_mount_point)
        yield root, []
        for entry in root.iterdir():
            shutil.rmtree(entry) if entry.is_dir() and not entry.is_symlink() else entry.unlink()
        return
    root = tmp_path / "velkor"
    root.mkdir()
    yield root, private_mount(root)
