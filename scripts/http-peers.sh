#!/usr/bin/env bash
# Installs the HTTP/2 and gRPC test peers pinned in
# components/kiv-http/tests/node/package-lock.json into DIR/node_modules with
# `npm ci`; does nothing when DIR already holds that lock file's install.
# Exits 77 (and says why) only when the npm registry cannot be reached; any
# other failure fails.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
dir=${1:?usage: http-peers.sh DIR}
mkdir -p "$dir"
pinned="$root/components/kiv-http/tests/node"
lock="$pinned/package-lock.json"
if [[ -f "$dir/.installed" ]] && cmp -s "$lock" "$dir/.installed"; then
  exit 0
fi
if ! command -v npm >/dev/null; then
  echo "http-peers: npm is not installed (scripts/setup.sh installs it)" >&2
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
    echo "http-peers: the npm registry cannot be reached; npm peer tests skipped" >&2
    exit 77
  fi
  exit 1
fi
cp "$lock" "$dir/.installed"
