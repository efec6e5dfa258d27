#!/usr/bin/env bash
# Installs the HTTP/2 and gRPC test peers pinned in
# components/kiv-http/tests/node/package-lock.json into DIR/node_modules
# (see npm-peers.sh).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
dir=${1:?usage: http-peers.sh DIR}
exec "$root/scripts/npm-peers.sh" http-peers "$root/components/kiv-http/tests/node" "$dir" "npm peer tests"
