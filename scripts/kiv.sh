#!/usr/bin/env bash
# Builds kiv if needed (only kiv and the modules it loads, with the packages
# of scripts/packages.txt) and runs it with the given arguments. Without a
# DISPLAY it first starts a private desktop (Xvfb, openbox, xcompmgr, a sample
# window, a session bus with a sample media player) and stops it when kiv exits.
#
# With --shell first it runs bash in kiv's place (the words after --shell are
# bash's, such as -c SCRIPT), with kiv on its PATH: every command of that
# shell acts on the same desktop, which stops when the shell exits.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$root/scripts/setup.sh" --kiv
kiv="${KIV_BUILD_DIR:-$root/build}/bin/kiv"
command=("$kiv" "$@")
if [[ "${1:-}" == "--shell" ]]; then
  command=(/bin/bash "${@:2}")
  export PATH="$(dirname "$kiv"):$PATH"
  if [[ $# -eq 1 && -z "${DISPLAY:-}" ]]; then
    echo "kiv.sh: a shell on a private desktop, with kiv on its PATH; exit stops the desktop" >&2
  fi
fi
if [[ -n "${DISPLAY:-}" ]]; then
  exec "${command[@]}"
fi
exec /usr/bin/python3 "$root/tests/support/desktop.py" run --sample-window --sample-player -- "${command[@]}"
