"""A private copy of the kiv binary for one test module: the clipboard
holders its pastes leave behind then belong to another executable than the
one other tests count, which may run at the same time. A module uses it by
importing setUpModule and tearDownModule from here."""

import os
import shutil
import tempfile

import kivtest

_COPY = None
_ORIGINAL = None


def setUpModule():
    global _COPY, _ORIGINAL
    _ORIGINAL = kivtest.kiv_bin()
    _COPY = tempfile.mkdtemp(prefix="kiv-private-e2e-")
    copy = os.path.join(_COPY, "kiv")
    shutil.copy2(_ORIGINAL, copy)
    os.environ["KIV_BIN"] = copy


def tearDownModule():
    os.environ["KIV_BIN"] = _ORIGINAL
    shutil.rmtree(_COPY, ignore_errors=True)
