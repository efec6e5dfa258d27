"""A small tmpfs mounted for one test: a store on a disk that is full or
read-only for every user, root included."""

import subprocess
import tempfile
from pathlib import Path


def small_tmpfs(testcase, size="64k"):
    """The mount point of a tmpfs of `size`, unmounted when the test ends.
    The test is skipped, with the system's reason, where mounting is refused
    (it needs root)."""
    mount_point = Path(tempfile.mkdtemp(prefix="kiv-tmpfs-"))
    testcase.addCleanup(mount_point.rmdir)
    mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={size}", "tmpfs", str(mount_point)],
                             capture_output=True, text=True)
    if mounted.returncode != 0:
        testcase.skipTest(f"mounting a small tmpfs was refused: {mounted.stderr.strip()}")
    testcase.addCleanup(lambda: subprocess.run(["umount", "-l", str(mount_point)], check=False))
    return mount_point


def fill(path):
    """Writes `path` until the file system has no byte left."""
    with open(path, "wb", buffering=0) as out:
        for size in (4096, 512, 1):
            try:
                while True:
                    out.write(b"x" * size)
            except OSError:
                pass


def make_read_only(mount_point):
    subprocess.run(["mount", "-o", "remount,ro", str(mount_point)], check=True, capture_output=True)
