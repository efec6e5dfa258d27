#!/usr/bin/env bash
# Builds kiv if needed (only kiv and the modules it loads, with the packages
# of scripts/packages.txt) and runs it with the given arguments. Without a
# DISPLAY it first starts a private desktop (Xvfb, openbox, xcompmgr, a sample
# window, a session bus with a sample media player) and stops it when kiv exits.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$root/scripts/setup.sh" --kiv
kiv="${KIV_BUILD_DIR:-$root/build}/bin/kiv"
if [[ -n "${DISPLAY:-}" ]]; then
  exec "$kiv" "$@"
fi
exec /usr/bin/python3 "$root/tests/support/desktop.py" run --sample-window --sample-player -- "$kiv" "$@"
