#!/usr/bin/env bash
# Installs the Debian packages kiv needs (only those missing), then configures
# and builds into build/. Safe to run again; fast when nothing changed.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

mapfile -t wanted < <(grep -v '^\s*#' scripts/packages.txt | grep -v '^\s*$')
missing=()
for pkg in "${wanted[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$pkg")
done
# The MCP test peers run on node; a node that is already installed brings
# its own npm, which Debian's npm package would conflict with.
if ! command -v node >/dev/null; then
  missing+=(nodejs npm)
fi
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}" >&2
  sudo_cmd=()
  [[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}" >&2
fi

# ccache hits across clones of the repository
export CCACHE_BASEDIR="$root"
export CCACHE_NOHASHDIR=1
export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-5G}

build_dir=${KIV_BUILD_DIR:-$root/build}
if [[ ! -f "$build_dir/build.ninja" ]]; then
  cmake -S "$root" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKIV_WERROR=ON >&2
fi
cmake --build "$build_dir" -j "${KIV_JOBS:-$(nproc)}" >&2

# The MCP SDK test peers, pinned by tests/mcp/package-lock.json (the tests
# install them too when missing).
"$root/scripts/mcp-peers.sh" "$build_dir/mcp-peers" || echo "setup: MCP test peers not installed" >&2
# The npm peers of the HTTP/2 and gRPC host's tests, pinned by
# components/kiv-http/tests/node/package-lock.json.
"$root/scripts/http-peers.sh" "$build_dir/http-peers" || echo "setup: HTTP/2 test peers not installed" >&2
