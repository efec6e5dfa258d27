#include "kiv/daemon/listener_address.hpp"

#include <unistd.h>

#include <cstdint>
#include <cstdio>

#include "kiv/base/quote.hpp"
#include "kiv/base/runtime_dir.hpp"
#include "kiv/base/siphash.hpp"
#include "kiv/discovery.hpp"
#include "kiv/endpoint/connect_endpoint.hpp"
#include "kiv/endpoint/socket_address.hpp"
#include "parent_folder.hpp"

namespace kiv::daemon {
namespace {

using kiv::base::err;

std::string shown(const std::filesystem::path& path) { return kiv::base::lossy_utf8(path.native()); }

// SipHash-1-3 (zero key) of the path's pieces between "/" (empty pieces and
// "." after a "/" left out), then their rotated running length.
std::uint64_t store_root_hash(std::string_view path) {
  kiv::base::SipHasher13 hasher;
  std::uint64_t length = 0;
  std::size_t start = 0;
  for (std::size_t index = 0; start <= path.size(); ++index) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view piece = path.substr(start, end - start);
    if (!piece.empty() && !(piece == "." && index > 0)) {
      hasher.write(piece);
      length += piece.size();
      length = (length >> 2) | (length << 62);
    }
    start = end + 1;
  }
  hasher.write_u64(length);
  return hasher.finish();
}

}  // namespace

kiv::base::Result<ListenEndpoint, std::string> parse_listener(std::string_view text, bool pairing) {
  constexpr std::string_view kHttp = "http://";
  if (text.starts_with(kHttp)) {
    auto address = kiv::endpoint::parse_socket_address(text.substr(kHttp.size()));
    if (!address) {
      return err("invalid listener URI " + kiv::base::debug_quote(text) + "; expected http://IP:PORT: " + address.error());
    }
    if (pairing || !address->ip.is_loopback()) return ListenEndpoint::remote(address->ip.to_string(), address->port);
  }
  auto endpoint = kiv::endpoint::ConnectEndpoint::from_str(text);
  if (!endpoint) return err("invalid listener URI: " + endpoint.error().to_string());
  if (const auto* unix_socket = endpoint->unix_socket()) return ListenEndpoint::unix_socket(unix_socket->path);
  const auto& authority = endpoint->tcp()->authority;
  if (authority.host.empty()) return err(std::string("listener TCP URI omitted host"));
  std::uint16_t port = 80;
  if (authority.port) port = static_cast<std::uint16_t>(std::stoul(*authority.port));  // the URI reader checked it
  return ListenEndpoint::loopback(authority.host, port);
}

kiv::base::Result<std::string, std::string> default_local_listener(
    const std::optional<std::filesystem::path>& descriptor_path) {
  std::filesystem::path path;
  if (descriptor_path) {
    path = *descriptor_path;
  } else {
    auto found = kiv::discovery::default_path();
    if (!found) return err(found.error().to_string());
    path = std::move(found).value();
  }
  auto folder = parent_folder(path);
  if (!folder) return err("daemon descriptor path has no parent: " + shown(path));
  return "unix://" + shown(*folder / "kiv.sock");
}

kiv::base::Result<std::filesystem::path, std::string> internal_runner_parent_socket(
    const std::filesystem::path& store_root) {
  auto folder = kiv::base::user_runtime_dir();
  if (!folder) return err(std::move(folder).error());
  char name[64];
  std::snprintf(name, sizeof name, "kiv-parent-%ld-%llx.sock", static_cast<long>(::getpid()),
                static_cast<unsigned long long>(store_root_hash(store_root.native())));
  return folder.value() / name;
}

}  // namespace kiv::daemon
