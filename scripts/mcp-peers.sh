#!/usr/bin/env bash
# Installs the MCP test peers pinned in tests/mcp/package-lock.json into
# DIR/node_modules with `npm ci`; does nothing when DIR already holds that
# lock file's install. Exits 77 (and says why) only when the npm registry
# cannot be reached; any other failure fails.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
dir=${1:?usage: mcp-peers.sh DIR}
mkdir -p "$dir"
lock="$root/tests/mcp/package-lock.json"
if [[ -f "$dir/.installed" ]] && cmp -s "$lock" "$dir/.installed"; then
  exit 0
fi
if ! command -v npm >/dev/null; then
  echo "mcp-peers: npm is not installed (scripts/setup.sh installs it)" >&2
  exit 1
fi
# One installer at a time per folder.
exec 9>"$dir/.lock"
flock 9
if [[ -f "$dir/.installed" ]] && cmp -s "$lock" "$dir/.installed"; then
  exit 0
fi
cp "$root/tests/mcp/package.json" "$lock" "$dir/"
rm -f "$dir/.installed"
if ! (cd "$dir" && npm ci --no-audit --no-fund --loglevel=error >&2); then
  if ! npm ping >/dev/null 2>&1; then
    echo "mcp-peers: the npm registry cannot be reached; MCP SDK tests skipped" >&2
    exit 77
  fi
  exit 1
fi
cp "$lock" "$dir/.installed"
