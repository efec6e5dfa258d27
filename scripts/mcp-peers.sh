#!/usr/bin/env bash
# Installs the MCP test peers pinned in tests/mcp/package-lock.json into
# DIR/node_modules (see npm-peers.sh).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
dir=${1:?usage: mcp-peers.sh DIR}
exec "$root/scripts/npm-peers.sh" mcp-peers "$root/tests/mcp" "$dir" "MCP SDK tests"
