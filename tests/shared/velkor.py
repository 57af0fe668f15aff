"""/velkor, the root of the log directory, for the suites that mount a private directory over it:
the lock that serialises every use of the real one, and the prefix that runs a program with a
private directory in its place."""

import fcntl
import os
import shutil
import tempfile
from contextlib import contextmanager
from pathlib import Path

# Held by whichever run uses the real /velkor, so that two runs on one machine (two checkouts'
# suites, say) never make, empty or remove it under each other.
VELKOR_LOCK = Path(tempfile.gettempdir()) / "lumenctl-velkor.lock"


@contextmanager
def held_lock():
    """Holds VELKOR_LOCK, waiting for it while another run holds it."""
    with open(VELKOR_LOCK, "a") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        yield


@contextmanager
def mount_point():
    """/velkor, made where it does not exist and removed afterwards; an existing one is never
    changed. Only while holding the lock."""
    created = not os.path.lexists("/velkor")
    if created:
        os.mkdir("/velkor")
    try:
        yield "/velkor"
    finally:
        if created:
            shutil.rmtree("/velkor")



def private_mount(root) -> list[str]:
    """The prefix that runs a program with `root` mounted over /velkor, in a mount namespace of
    its own, so that the real /velkor stays as it is."""
    return ["unshare", "--mount", "--propagation", "private", "sh", "-c",
            'mount --bind "$0" /velkor && exec "$@"', str(root)]
