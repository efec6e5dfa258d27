#!/usr/bin/env bash
# Installs what the tests need besides kiv's own packages, builds everything
# (kiv, the tests, probes, peers and benches) and runs every test: unit tests
# and end-to-end tests under CTest.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$root/scripts/setup.sh"
build_dir=${KIV_BUILD_DIR:-$root/build}
# Desktop tests start their own private Xvfb; never borrow the caller's desktop.
unset DISPLAY WAYLAND_DISPLAY
ctest --test-dir "$build_dir" -j "${KIV_JOBS:-$(nproc)}" --output-on-failure "$@"
