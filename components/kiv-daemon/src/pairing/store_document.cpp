// The pairing store's JSON document.
#include <array>
#include <vector>

#include "kiv/base/json.hpp"
#include "kiv/base/located_json.hpp"
#include "kiv/base/quote.hpp"
#include "kiv/daemon/pairing/file_store.hpp"

namespace kiv::daemon::pairing::persistence {
namespace {

using kiv::base::err;
using kiv::base::Json;
using kiv::base::Node;
using kiv::base::Read;
using kiv::base::ReadError;

Read<bool> read_bool(const Node& node) {
  if (node.kind != Node::Kind::Bool) return err(kiv::base::invalid_type(node, "a boolean"));
  return node.scalar.get<bool>();
}

Read<CredentialState> read_state(const Node& node) {
  if (node.kind != Node::Kind::String) return err(kiv::base::invalid_type(node, "enum CredentialState"));
  const auto text = node.scalar.get<std::string>();
  if (text == "active") return CredentialState::Active;
  if (text == "revoked") return CredentialState::Revoked;
  return err(ReadError{"unknown variant `" + text + "`, expected `active` or `revoked`", node.end});
}

// Calls `field(index, value)` for each known member of an object, then
// reports the first required field that was missing.
template <std::size_t N, typename Field>
kiv::base::Status<ReadError> read_fields(const Node& node, std::string_view type,
                                         const std::array<std::string_view, N>& names,
                                         const std::array<bool, N>& required, Field field) {
  if (node.kind != Node::Kind::Object) return err(kiv::base::invalid_type(node, type));
  const std::vector<std::string_view> known(names.begin(), names.end());
  std::array<bool, N> seen{};
  for (const auto& member : node.members) {
    auto index = kiv::base::field_index(member, known);
    if (!index) continue;  // unknown members are skipped and not kept
    if (auto read = field(*index, member.value); !read) return read;
    seen[*index] = true;
  }
  for (std::size_t k = 0; k < N; ++k)
    if (required[k] && !seen[k]) return err(kiv::base::missing_field(node, names[k]));
  return kiv::base::Ok{};
}

template <typename T, typename Reader>
Read<std::vector<T>> read_list(const Node& node, Reader reader) {
  if (node.kind != Node::Kind::Array) return err(kiv::base::invalid_type(node, "a sequence"));
  std::vector<T> out;
  out.reserve(node.items.size());
  for (const auto& item : node.items) {
    auto value = reader(item);
    if (!value) return err(std::move(value).error());
    out.push_back(std::move(value).value());
  }
  return out;
}

// Stores a read value into `target`, or passes the reader's error on.
template <typename T, typename U>
kiv::base::Status<ReadError> assign(T& target, Read<U> value) {
  if (!value) return err(std::move(value).error());
  target = std::move(value).value();
  return kiv::base::Ok{};
}

Read<DeviceCredential> read_credential(const Node& node) {
  DeviceCredential credential;
  auto read = read_fields<2>(node, "struct DeviceCredential", {"credential_sha256", "state"}, {true, true},
                             [&](std::size_t index, const Node& value) {
                               return index == 0 ? assign(credential.credential_sha256, kiv::base::read_string(value))
                                                 : assign(credential.state, read_state(value));
                             });
  if (!read) return err(std::move(read).error());
  return credential;
}

Read<PairingRecord> read_device(const Node& node) {
  PairingRecord device;
  auto read = read_fields<4>(node, "struct PairingRecord", {"pair_id", "label", "enabled", "device_credentials"},
                             {true, true, true, false}, [&](std::size_t index, const Node& value) {
                               switch (index) {
                                 case 0: return assign(device.pair_id, kiv::base::read_string(value));
                                 case 1: return assign(device.label, kiv::base::read_string(value));
                                 case 2: return assign(device.enabled, read_bool(value));
                                 default:
                                   return assign(device.device_credentials,
                                                 read_list<DeviceCredential>(value, read_credential));
                               }
                             });
  if (!read) return err(std::move(read).error());
  return device;
}

Read<PairingTokenRecord> read_token(const Node& node) {
  PairingTokenRecord token;
  auto read = read_fields<2>(node, "struct PairingTokenRecord", {"digest", "expires_at"}, {true, false},
                             [&](std::size_t index, const Node& value) -> kiv::base::Status<ReadError> {
                               if (index == 0) return assign(token.digest, kiv::base::read_string(value));
                               if (value.kind == Node::Kind::Null) {
                                 token.expires_at.reset();
                                 return kiv::base::Ok{};
                               }
                               return assign(token.expires_at, kiv::base::read_u64(value));
                             });
  if (!read) return err(std::move(read).error());
  return token;
}

Read<StoreFile> read_store_node(const Node& node) {
  StoreFile store;
  auto read = read_fields<4>(node, "struct StoreFile", {"version", "revision", "devices", "tokens"},
                             {true, true, true, false}, [&](std::size_t index, const Node& value) {
                               switch (index) {
                                 case 0: return assign(store.version, kiv::base::read_u32(value));
                                 case 1: return assign(store.revision, kiv::base::read_u64(value));
                                 case 2: return assign(store.devices, read_list<PairingRecord>(value, read_device));
                                 default: return assign(store.tokens, read_list<PairingTokenRecord>(value, read_token));
                               }
                             });
  if (!read) return err(std::move(read).error());
  return store;
}

}  // namespace

StoreResult<StoreFile> parse_store(std::string_view text, const std::filesystem::path& path) {
  auto parsed = kiv::base::read_text<StoreFile>(text, read_store_node);
  if (!parsed) return err(PairingError::invalid(kiv::base::lossy_utf8(path.native()), parsed.error().to_string()));
  return std::move(parsed).value();
}

std::string store_text(const StoreFile& store) {
  Json devices = Json::array();
  for (const auto& device : store.devices) {
    Json credentials = Json::array();
    for (const auto& credential : device.device_credentials) {
      Json entry = Json::object();
      entry["credential_sha256"] = credential.credential_sha256;
      entry["state"] = credential.state == CredentialState::Active ? "active" : "revoked";
      credentials.push_back(std::move(entry));
    }
    Json entry = Json::object();
    entry["pair_id"] = device.pair_id;
    entry["label"] = device.label;
    entry["enabled"] = device.enabled;
    entry["device_credentials"] = std::move(credentials);
    devices.push_back(std::move(entry));
  }
  Json tokens = Json::array();
  for (const auto& token : store.tokens) {
    Json entry = Json::object();
    entry["digest"] = token.digest;
    entry["expires_at"] = token.expires_at ? Json(*token.expires_at) : Json(nullptr);
    tokens.push_back(std::move(entry));
  }
  Json root = Json::object();
  root["version"] = store.version;
  root["revision"] = store.revision;
  root["devices"] = std::move(devices);
  root["tokens"] = std::move(tokens);
  std::string text = kiv::base::to_json_pretty(root);
  text.push_back('\n');
  return text;
}

}  // namespace kiv::daemon::pairing::persistence
