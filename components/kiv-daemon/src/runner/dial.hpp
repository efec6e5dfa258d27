#pragma once
// Dialling a remote Runner endpoint: a Unix socket path, or TCP to a host
// resolved off the loop; bounded by a deadline.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <variant>

#include "asio.hpp"
#include "kiv/base/result.hpp"
#include "kiv/base/unique_fd.hpp"

namespace kiv::daemon {

struct UnixTarget {
  std::filesystem::path path;
};
struct TcpTarget {
  std::string host;  // without brackets
  std::uint16_t port = 80;
  std::string authority;  // host:port as the URI wrote it
};
using DialTarget = std::variant<UnixTarget, TcpTarget>;

// The endpoint text of a remote runtime: "unix://PATH" and "unix:PATH" name
// a socket path; anything else must be an http URI. The error is the
// reason, without the "transport error: " the start puts before it.
kiv::base::Result<DialTarget, std::string> parse_remote_endpoint(std::string_view text);

// Connects; `done` runs once on the io_context with the connected,
// non-blocking, close-on-exec socket or the failure's text.
void dial(asio::io_context& io, DialTarget target, std::chrono::steady_clock::time_point deadline,
          std::function<void(kiv::base::Result<kiv::base::UniqueFd, std::string>)> done);

}  // namespace kiv::daemon
