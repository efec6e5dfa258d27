"""A Unix user of its own for a test that needs another local user: created
with useradd (so only as root), removed with userdel when the test ends.

    with SecondUser() as other:
        subprocess.run(other.command(["curl", ...]))
"""

import itertools
import os
import pwd
import subprocess
import time

_serial = itertools.count()


def _account_tool(args):
    """useradd or userdel, again while another one holds the account files'
    lock (tests running side by side)."""
    for _ in range(200):
        done = subprocess.run(args, capture_output=True, text=True)
        if done.returncode == 0 or "lock" not in done.stderr:
            return done
        time.sleep(0.05)
    return done


class SecondUser:
    def __init__(self):
        if os.geteuid() != 0:
            raise PermissionError("creating a second Unix user needs root")
        self.name = "kivt%d-%d" % (os.getpid() % 100000, next(_serial))
        created = _account_tool(["useradd", "--system", "--no-create-home", "--user-group",
                                 "--shell", "/usr/sbin/nologin", self.name])
        if created.returncode != 0:
            raise RuntimeError("useradd %s failed: %s" % (self.name, created.stderr))
        entry = pwd.getpwnam(self.name)
        self.uid, self.gid = entry.pw_uid, entry.pw_gid

    def command(self, argv):
        """ARGV run as this user, with no supplementary groups."""
        return ["setpriv", "--reuid=%d" % self.uid, "--regid=%d" % self.gid, "--clear-groups"] + list(argv)

    def close(self):
        _account_tool(["userdel", self.name])

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def main(argv):
    """`second_user.py [--own PATH]... -- COMMAND...`: COMMAND run as a user
    of its own, each PATH (and what it holds) given to that user first; the
    user is removed afterwards and the exit code is COMMAND's."""
    owned = []
    while argv and argv[0] == "--own":
        owned.append(argv[1])
        argv = argv[2:]
    if not argv or argv[0] != "--":
        raise SystemExit("usage: second_user.py [--own PATH]... -- COMMAND...")
    with SecondUser() as other:
        for path in owned:
            for folder, _, files in os.walk(path):
                os.chown(folder, other.uid, other.gid)
                for name in files:
                    os.chown(os.path.join(folder, name), other.uid, other.gid)
        return subprocess.run(other.command(argv[1:])).returncode


if __name__ == "__main__":
    import sys
    sys.exit(main(sys.argv[1:]))
