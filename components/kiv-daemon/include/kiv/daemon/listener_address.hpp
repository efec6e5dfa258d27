#pragma once
// The daemon's listener addresses: `--listen` values, the default local
// listener beside the discovery descriptor, and the private parent socket
// for Runner children. Nothing here binds, resolves or creates a socket.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "kiv/base/result.hpp"
#include "kiv/daemon/endpoints.hpp"

namespace kiv::daemon {

// "http://IP:PORT" gives a remote listener (a loopback one when `pairing`
// is clear and the IP is loopback); any other text is read as a connect
// endpoint: "unix:///path", or an http URI of another spelling (a
// loopback listener on its host as written, port 80 by default).
kiv::base::Result<ListenEndpoint, std::string> parse_listener(std::string_view text, bool pairing);

// "unix://{folder}/kiv.sock" for the folder of the descriptor path (the
// given one, else the default one).
kiv::base::Result<std::string, std::string> default_local_listener(
    const std::optional<std::filesystem::path>& descriptor_path);

// "kiv-parent-{pid}-{hash of the store root}.sock" in the per-user runtime
// folder; fails only when that folder cannot be had.
kiv::base::Result<std::filesystem::path, std::string> internal_runner_parent_socket(
    const std::filesystem::path& store_root);

}  // namespace kiv::daemon
