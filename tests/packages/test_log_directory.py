"""The README's shared log directory, set up as written: every member of the group logs to the
one file in turn, before and after a rotation by the packaged configuration with the README's
addition, and a link that a member plants in place of the file is not followed.

Each program runs with a private directory mounted over /velkor, so the real one never changes.
The members are numeric user ids (setpriv needs no account); the group is made for the test,
because logrotate takes a group's name only, and stands in for the README's "panels".
"""

import grp
import re
import secrets
import shutil
import stat
import subprocess
import sys
import tempfile
from pathlib import Path

import pytest

from conftest import EMULATOR, LOG_FILE, ROOT

sys.path.insert(0, str(ROOT / "tests/shared"))
from suite_support import can_mount_privately  # noqa: E402
from velkor import held_lock, mount_point, private_mount  # noqa: E402

# Two members of the group, by user id: ids that no account is likely to have.
MEMBERS = (61871, 61872)
# The hosts the members' runs name: each fails to resolve at once, with an ERROR line that says
# whose run it was.
HOSTS = {MEMBERS[0]: "127.0.0.1:", MEMBERS[1]: "127.0.0.1:99999"}
NEEDED = ("unshare", "setpriv", "groupadd", "groupdel", "logrotate")

pytestmark = pytest.mark.skipif(
    LOG_FILE != "/velkor/log/lumenctl.log" or any(shutil.which(n) is None for n in NEEDED)
    or not can_mount_privately(),
    reason="needs the default log file, root, unshare, setpriv, groupadd and logrotate")


def readme_block(text: str, group: str) -> str:
    """The README's one code block that holds `text`, with `group` for its "panels"."""
    blocks = re.findall(r"^```\w*\n(.*?)^```$", (ROOT / "README.md").read_text(), re.S | re.M)
    [block] = [block for block in blocks if text in block]
    return re.sub(r"\bpanels\b", group, block)


class SharedDirectory:
    """A private /velkor, the group, and lumenctl where every member may run it."""

    def __init__(self, root: Path, group: str, program: Path):
        self.root, self.group, self.program = root, group, program
        self.log = root / "log" / "lumenctl.log"

    def run(self, *command, check=True) -> subprocess.CompletedProcess:
        """Runs `command` as root with the private /velkor."""
        return subprocess.run([*private_mount(self.root), *command], capture_output=True,
                              text=True, check=check)

    def as_member(self, user: int) -> list[str]:
        """The prefix that runs a program as `user`, with the group as a supplementary one."""
        return ["setpriv", f"--reuid={user}", f"--regid={user}", f"--groups={self.group}"]

    def set_up_as_the_readme_says(self):
        recipe = readme_block("install -d", self.group)
        # As an administrator runs it: through sudo (here root already), with the usual umask.
        self.run("sh", "-ec", 'sudo() { "$@"; }\numask 022\n' + recipe)

    def lumenctl(self, user: int | None) -> subprocess.CompletedProcess:
        """A run of lumenctl as `user`, a member of the group (None: as root), with the usual
        umask, which logs one line and fails."""
        as_user = [] if user is None else self.as_member(user)
        host = HOSTS.get(user, "[::1]")
        done = self.run(*as_user, "sh", "-c", 'umask 022 && exec "$@"', "sh", *EMULATOR,
                        self.program, "--host", host, "display-on", check=False)
        assert done.returncode == 1, done.stderr
        assert f"cannot resolve {host}: invalid port value" in done.stderr
        return done

    def members_log_in_turn(self):
        """Each member runs lumenctl, and none is refused the file."""
        for user in MEMBERS:
            done = self.lumenctl(user)
            assert "warning" not in done.stderr, done.stderr

    def rotate(self, packaged: Path, scratch: Path):
        """A forced rotation by the packaged configuration with the README's lines in its
        block."""
        lines = readme_block("su root", self.group)
        config = packaged.read_text()
        end = config.rindex("}")
        config = config[:end] + "".join(f"\t{line}\n" for line in lines.splitlines()) + config[end:]
        (scratch / "lumenctl").write_text(config)
        done = self.run("logrotate", "--force", "--state", scratch / "state",
                        scratch / "lumenctl", check=False)
        assert (done.returncode, done.stderr) == (0, "")


def logged(path: Path) -> list[str]:
    """The messages of the lines in a log file."""
    return [line.split(" lumenctl: ", 1)[1] for line in path.read_text().splitlines()]


@pytest.fixture
def shared(unpacked, tmp_path):
    group = f"lumenctl-test-{secrets.token_hex(4)}"
    # Under the lock also while the group is added and deleted: two at once may find
    # /etc/group locked by the other and fail.
    with held_lock():
        subprocess.run(["groupadd", group], check=True)
        programs = Path(tempfile.mkdtemp())
        try:
            programs.chmod(0o755)  # every member runs lumenctl from here
            shutil.copy(unpacked / "usr/bin/lumenctl", programs)
            root = tmp_path / "velkor"
            root.mkdir()
            with mount_point():
                yield SharedDirectory(root, group, programs / "lumenctl")
        finally:
            shutil.rmtree(programs)
            subprocess.run(["groupdel", group], check=True)


def test_every_member_logs_to_the_shared_file_before_and_after_a_rotation(shared, unpacked,
                                                                          tmp_path):
    shared.set_up_as_the_readme_says()
    both = [f"cannot resolve {HOSTS[user]}: invalid port value" for user in MEMBERS]
    shared.members_log_in_turn()
    assert logged(shared.log) == both

    shared.rotate(unpacked / "etc/logrotate.d/lumenctl", tmp_path)
    assert logged(shared.log.with_name("lumenctl.log.1")) == both
    made = shared.log.stat()
    assert (made.st_uid, made.st_gid, stat.S_IMODE(made.st_mode), made.st_size) == (
        0, grp.getgrnam(shared.group).gr_gid, 0o664, 0)
    shared.members_log_in_turn()
    assert logged(shared.log) == both


def test_a_link_planted_in_place_of_the_file_is_not_followed(shared):
    shared.set_up_as_the_readme_says()
    secret = shared.root / "secret"
    secret.write_text("root's alone\n")
    secret.chmod(0o600)
    # A member may replace the file in the group's directory, by a link to a file of root's.
    shared.run(*shared.as_member(MEMBERS[0]), "ln", "-sfn", "/velkor/secret",
               "/velkor/log/lumenctl.log")
    assert shared.log.is_symlink()
    done = shared.lumenctl(None)  # root, from cron say
    assert done.stderr.startswith("warning: file logging disabled (Too many levels of symbolic "
                                  "links (os error 40)); using stderr only\n")
    assert secret.read_text() == "root's alone\n"
