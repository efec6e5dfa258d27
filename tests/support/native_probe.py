"""Locating the test-only kiv-native-probe that is built beside kiv."""

import os

import kivtest


def probe_path():
    """$KIV_NATIVE_PROBE, else the probe in the build tree of $KIV_BIN; None
    when it is not built."""
    path = os.environ.get("KIV_NATIVE_PROBE")
    if not path:
        build = os.path.dirname(os.path.dirname(os.path.realpath(kivtest.kiv_bin())))
        path = os.path.join(build, "components", "kiv-driver-macos", "probe", "kiv-native-probe")
    return path if os.access(path, os.X_OK) else None
