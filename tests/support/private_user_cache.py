"""Imported by the test helpers: the programs a test starts keep what they
cache (the fonts text recognition learns, say) in a folder of the test
process's own, removed when it ends, never in the user's cache folder. A
test process started by another takes its parent's folder and leaves it be."""

import atexit
import os
import shutil
import tempfile

_PARENTS = "KIV_TEST_PRIVATE_CACHE"
if os.environ.get(_PARENTS) and os.environ.get("XDG_CACHE_HOME") == os.environ[_PARENTS]:
    FOLDER = os.environ[_PARENTS]
    _OWNER = None
else:
    FOLDER = tempfile.mkdtemp(prefix="kiv-test-cache-")
    os.environ["XDG_CACHE_HOME"] = FOLDER
    os.environ[_PARENTS] = FOLDER
    _OWNER = os.getpid()


def _remove():
    # A forked child that ends through exit leaves it to its parent.
    if os.getpid() == _OWNER:
        shutil.rmtree(FOLDER, ignore_errors=True)


atexit.register(_remove)
