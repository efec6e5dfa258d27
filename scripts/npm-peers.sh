#!/usr/bin/env bash
# Installs the test peers pinned in PINNED/package-lock.json into
# DIR/node_modules with `npm ci`; does nothing when DIR already holds that
# lock file's install. Exits 77 (and says why, naming the TESTS skipped)
# only when the npm registry cannot be reached; any other failure fails.
# NAME begins its messages.
#
#   npm-peers.sh NAME PINNED DIR TESTS
set -euo pipefail
if (($# != 4)); then
  echo "usage: npm-peers.sh NAME PINNED DIR TESTS" >&2
  exit 2
fi
name=$1 pinned=$2 dir=$3 tests=$4
mkdir -p "$dir"
lock="$pinned/package-lock.json"
if [[ -f "$dir/.installed" ]] && cmp -s "$lock" "$dir/.installed"; then
  exit 0
fi
if ! command -v npm >/dev/null; then
  echo "$name: npm is not installed (scripts/setup.sh installs it)" >&2
  exit 1
fi
# One installer at a time per folder.
exec 9>"$dir/.lock"
flock 9
if [[ -f "$dir/.installed" ]] && cmp -s "$lock" "$dir/.installed"; then
  exit 0
fi
cp "$pinned/package.json" "$lock" "$dir/"
rm -f "$dir/.installed"
if ! (cd "$dir" && npm ci --no-audit --no-fund --loglevel=error >&2); then
  if ! npm ping >/dev/null 2>&1; then
    echo "$name: the npm registry cannot be reached; $tests skipped" >&2
    exit 77
  fi
  exit 1
fi
cp "$lock" "$dir/.installed"
