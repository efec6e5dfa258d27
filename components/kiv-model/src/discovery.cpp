#include "kiv/discovery.hpp"

#include <cerrno>
#include <cstdlib>
#include <vector>


#include "kiv/base/located_json.hpp"
#include "kiv/base/quote.hpp"
#include "kiv/base/read_file.hpp"
#include "kiv/base/runtime_dir.hpp"
#include "kiv/base/unique_fd.hpp"

namespace kiv::discovery {
namespace {

using kiv::base::err;
using kiv::base::Node;
using kiv::base::Read;

constexpr std::string_view kExpected = "struct Descriptor";

Read<Descriptor> read_descriptor_node(const Node& node) {
  Descriptor descriptor;
  if (node.kind == Node::Kind::Array) {
    if (node.items.size() != 2) return err(kiv::base::invalid_length(node, "struct Descriptor with 2 elements"));
    auto endpoint = kiv::base::read_string(node.items[0]);
    if (!endpoint) return err(std::move(endpoint).error());
    auto instance = kiv::base::read_string(node.items[1]);
    if (!instance) return err(std::move(instance).error());
    return Descriptor{std::move(endpoint).value(), std::move(instance).value()};
  }
  if (node.kind != Node::Kind::Object) return err(kiv::base::invalid_type(node, kExpected));
  const std::vector<std::string_view> fields = {"endpoint", "instance_id"};
  bool seen[2] = {false, false};
  for (const auto& member : node.members) {
    auto index = kiv::base::field_index(member, fields);
    if (!index) continue;
    auto value = kiv::base::read_string(member.value);
    if (!value) return err(std::move(value).error());
    (*index == 0 ? descriptor.endpoint : descriptor.instance_id) = std::move(value).value();
    seen[*index] = true;
  }
  for (std::size_t k = 0; k < 2; ++k)
    if (!seen[k]) return err(kiv::base::missing_field(node, fields[k]));
  return descriptor;
}

}  // namespace

std::string Descriptor::to_json() const {
  kiv::base::Json json = kiv::base::Json::object();
  json["endpoint"] = endpoint;
  json["instance_id"] = instance_id;
  return kiv::base::to_json_compact(json);
}

kiv::base::Result<Descriptor, kiv::base::JsonError> Descriptor::from_json(std::string_view text) {
  return kiv::base::read_text<Descriptor>(text, read_descriptor_node);
}

DiscoveryError DiscoveryError::invalid_endpoint(std::string_view text, const kiv::endpoint::EndpointParseError& error) {
  return DiscoveryError(Kind::InvalidEndpoint,
                        "invalid KIV API endpoint " + kiv::base::debug_quote(text) + ": " + error.to_string());
}

DiscoveryResult<std::filesystem::path> default_path() {
  if (const char* file = std::getenv("KIV_DISCOVERY_FILE")) return std::filesystem::path(file);
  auto state = kiv::base::user_state_dir();
  if (!state)
    return err(DiscoveryError(DiscoveryError::Kind::StateDirectory,
                              "could not resolve the current user's KIV state directory"));
  return *state / "api-server.json";
}

DiscoveryResult<std::optional<Descriptor>> read_descriptor(const std::filesystem::path& path) {
  const std::string shown = kiv::base::lossy_utf8(path.native());
  auto text = kiv::base::read_whole_file(path);
  if (!text) {
    if (text.error().kind == kiv::base::ReadFileError::Kind::System && text.error().system_error == ENOENT)
      return std::optional<Descriptor>();
    return err(DiscoveryError(DiscoveryError::Kind::ReadDescriptor,
                              "failed to read daemon descriptor " + shown + ": " + text.error().to_string()));
  }
  auto descriptor = Descriptor::from_json(text.value());
  if (!descriptor)
    return err(DiscoveryError(DiscoveryError::Kind::InvalidDescriptor,
                              "invalid daemon descriptor " + shown + ": " + descriptor.error().to_string()));
  return std::optional<Descriptor>(std::move(descriptor).value());
}

DiscoveryResult<std::optional<kiv::endpoint::ConnectEndpoint>> resolve(const std::optional<std::string>& explicit_endpoint) {
  std::string text;
  if (explicit_endpoint) {
    text = *explicit_endpoint;
  } else if (const char* variable = std::getenv("KIV_ENDPOINT")) {
    if (!kiv::base::is_valid_utf8(variable))
      return err(DiscoveryError(DiscoveryError::Kind::EndpointVariable,
                                "KIV_ENDPOINT is not valid Unicode: environment variable was not valid unicode: " +
                                    kiv::base::debug_quote(variable)));
    text = variable;
  } else {
    auto path = default_path();
    if (!path) return err(std::move(path).error());
    auto descriptor = read_descriptor(path.value());
    if (!descriptor) return err(std::move(descriptor).error());
    if (!descriptor.value()) return std::optional<kiv::endpoint::ConnectEndpoint>();
    text = descriptor.value()->endpoint;
  }
  auto endpoint = kiv::endpoint::ConnectEndpoint::from_str(text);
  if (!endpoint) return err(DiscoveryError::invalid_endpoint(text, endpoint.error()));
  return std::optional<kiv::endpoint::ConnectEndpoint>(std::move(endpoint).value());
}

std::string endpoint_origin(const std::optional<std::string>& explicit_endpoint, bool may_be_stale) {
  if (explicit_endpoint) return "--endpoint";
  if (std::getenv("KIV_ENDPOINT")) return "KIV_ENDPOINT";
  // A daemon that ended without removing its descriptor (killed, for one)
  // leaves it naming an endpoint where nothing answers.
  const std::string doubt = may_be_stale ? ", which may be stale" : "";
  auto path = default_path();
  if (!path) return "the discovery descriptor" + doubt;
  return "the discovery descriptor " + kiv::base::lossy_utf8(path->native()) + doubt;
}

}  // namespace kiv::discovery
