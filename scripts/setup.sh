#!/usr/bin/env bash
# Installs the Debian packages that are missing, then configures and builds
# into build/. Safe to run again; fast when nothing changed.
#
#   setup.sh          everything: the packages of scripts/packages.txt and
#                     scripts/test-packages.txt, the whole build (tests,
#                     probes, peers, benches) and the tests' node peers
#   setup.sh --kiv    only what kiv needs: scripts/packages.txt, and kiv
#                     with the modules it loads (the target kiv_runtime)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

everything=1
case "${1:-}" in
  "") ;;
  --kiv) everything=0 ;;
  *) echo "usage: setup.sh [--kiv]" >&2; exit 2 ;;
esac

# Packages listed after the marker line of scripts/packages.txt are needed
# only when kiv runs; they install while kiv builds.
run_marker='# --- needed only to run kiv'
lists=(scripts/packages.txt)
((everything)) && lists+=(scripts/test-packages.txt)
mapfile -t run_wanted < <(sed -n "\|^$run_marker|,\$p" scripts/packages.txt | grep -v '^\s*#' | grep -v '^\s*$')
mapfile -t build_wanted < <(cat "${lists[@]}" | grep -v '^\s*#' | grep -v '^\s*$' |
  grep -vxF -f <(printf '%s\n' "${run_wanted[@]}"))
declare -A installed=()
while read -r pkg state; do
  [[ "$state" == "install ok installed" ]] && installed[$pkg]=1
done < <(dpkg-query -W -f='${Package} ${Status}\n' "${build_wanted[@]}" "${run_wanted[@]}" 2>/dev/null || true)
missing=()
for pkg in "${build_wanted[@]}"; do
  [[ -n "${installed[$pkg]:-}" ]] || missing+=("$pkg")
done
run_missing=()
for pkg in "${run_wanted[@]}"; do
  [[ -n "${installed[$pkg]:-}" ]] || run_missing+=("$pkg")
done
# The MCP test peers run on node; a node that is already installed brings
# its own npm, which Debian's npm package would conflict with.
if ((everything)) && ! command -v node >/dev/null; then
  missing+=(nodejs npm)
fi
sudo_cmd=()
[[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
apt_install() {
  echo "setup: installing $*" >&2
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "$@" >&2
}
if ((${#missing[@]} + ${#run_missing[@]})); then
  "${sudo_cmd[@]}" apt-get update -qq
fi
((${#missing[@]} == 0)) || apt_install "${missing[@]}"
run_install=
if ((${#run_missing[@]})); then
  apt_install "${run_missing[@]}" &
  run_install=$!
fi
# Waits for the packages installing beside the build: on every exit, so that
# no install is left running, and with its status before kiv is used.
finish_run_install() {
  [[ -n "$run_install" ]] || return 0
  local pid=$run_install
  run_install=
  if ! wait "$pid"; then
    echo "setup: installing ${run_missing[*]} failed" >&2
    return 1
  fi
}
trap 'finish_run_install || true' EXIT

# ccache hits across clones of the repository
export CCACHE_BASEDIR="$root"
export CCACHE_NOHASHDIR=1
export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-5G}

build_dir=${KIV_BUILD_DIR:-$root/build}
jobs=${KIV_JOBS:-$(nproc)}
configure=(cmake -S "$root" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKIV_WERROR=ON)
if ((everything)); then
  # A build folder the main job configured without the tests gets them now.
  if [[ ! -f "$build_dir/build.ninja" ]] || grep -qx 'KIV_TESTS:BOOL=OFF' "$build_dir/CMakeCache.txt"; then
    "${configure[@]}" -DKIV_TESTS=ON >&2
  fi
  cmake --build "$build_dir" -j "$jobs" >&2
else
  # A folder configured with the tests keeps them; only kiv is built.
  if [[ ! -f "$build_dir/build.ninja" ]]; then
    "${configure[@]}" -DKIV_TESTS=OFF >&2
  fi
  cmake --build "$build_dir" -j "$jobs" --target kiv_runtime >&2
  finish_run_install
  exit 0
fi
finish_run_install

# The MCP SDK test peers, pinned by tests/mcp/package-lock.json (the tests
# install them too when missing).
"$root/scripts/mcp-peers.sh" "$build_dir/mcp-peers" || echo "setup: MCP test peers not installed" >&2
# The npm peers of the HTTP/2 and gRPC host's tests, pinned by
# components/kiv-http/tests/node/package-lock.json.
"$root/scripts/http-peers.sh" "$build_dir/http-peers" || echo "setup: HTTP/2 test peers not installed" >&2
