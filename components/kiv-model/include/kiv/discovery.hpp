#pragma once
// The discovery descriptor a running daemon publishes, and the resolution
// of the local daemon's endpoint.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "kiv/base/json.hpp"
#include "kiv/base/result.hpp"
#include "kiv/endpoint/connect_endpoint.hpp"

namespace kiv::discovery {

struct Descriptor {
  std::string endpoint;
  std::string instance_id;

  // {"endpoint":…,"instance_id":…}
  std::string to_json() const;
  static kiv::base::Result<Descriptor, kiv::base::JsonError> from_json(std::string_view text);
  friend bool operator==(const Descriptor&, const Descriptor&) = default;
};

class DiscoveryError {
 public:
  enum class Kind { InvalidEndpoint, StateDirectory, ReadDescriptor, InvalidDescriptor, EndpointVariable };
  DiscoveryError(Kind kind, std::string message) : kind_(kind), message_(std::move(message)) {}
  static DiscoveryError invalid_endpoint(std::string_view text, const kiv::endpoint::EndpointParseError& error);
  Kind kind() const { return kind_; }
  const std::string& to_string() const { return message_; }

 private:
  Kind kind_;
  std::string message_;
};

template <typename T>
using DiscoveryResult = kiv::base::Result<T, DiscoveryError>;

// $KIV_DISCOVERY_FILE (raw), else <state directory>/api-server.json.
DiscoveryResult<std::filesystem::path> default_path();
// Nothing when the file does not exist.
DiscoveryResult<std::optional<Descriptor>> read_descriptor(const std::filesystem::path& path);
// The explicit endpoint, else $KIV_ENDPOINT, else the descriptor's
// endpoint; nothing when none of them exists.
DiscoveryResult<std::optional<kiv::endpoint::ConnectEndpoint>> resolve(const std::optional<std::string>& explicit_endpoint);
// Where `resolve` takes the endpoint from, for messages about a daemon that
// does not answer there: "--endpoint", "KIV_ENDPOINT" or "the discovery
// descriptor <path>, which may be stale" (without the doubt when the daemon
// there did answer).
std::string endpoint_origin(const std::optional<std::string>& explicit_endpoint, bool may_be_stale = true);

}  // namespace kiv::discovery
