// Reading and writing the store's JSON document.
#include <vector>

#include "kiv/base/json.hpp"
#include "kiv/base/located_json.hpp"
#include "kiv/base/quote.hpp"
#include "kiv/profile.hpp"

namespace kiv::profile {
namespace {

using kiv::base::err;
using kiv::base::Node;
using kiv::base::Read;

Read<DeviceProfile> read_profile(const Node& node) {
  const std::vector<std::string_view> fields = {"device_id", "device_name", "endpoint", "device_credential"};
  DeviceProfile profile;
  std::string* targets[] = {&profile.device_id, &profile.device_name, &profile.endpoint, &profile.device_credential};
  if (node.kind == Node::Kind::Array) {
    if (node.items.size() != fields.size())
      return err(kiv::base::invalid_length(node, "struct DeviceProfile with 4 elements"));
    for (std::size_t k = 0; k < fields.size(); ++k) {
      auto value = kiv::base::read_string(node.items[k]);
      if (!value) return err(std::move(value).error());
      *targets[k] = std::move(value).value();
    }
    return profile;
  }
  if (node.kind != Node::Kind::Object) return err(kiv::base::invalid_type(node, "struct DeviceProfile"));
  bool seen[4] = {false, false, false, false};
  for (const auto& member : node.members) {
    auto index = kiv::base::field_index(member, fields);
    if (!index) continue;
    if (seen[*index])
      return err(kiv::base::ReadError{"duplicate field `" + member.key + "`", member.key_end});
    auto value = kiv::base::read_string(member.value);
    if (!value) return err(std::move(value).error());
    *targets[*index] = std::move(value).value();
    seen[*index] = true;
  }
  for (std::size_t k = 0; k < fields.size(); ++k)
    if (!seen[k]) return err(kiv::base::missing_field(node, fields[k]));
  return profile;
}

Read<std::map<std::string, DeviceProfile>> read_profiles(const Node& node) {
  if (node.kind != Node::Kind::Object) return err(kiv::base::invalid_type(node, "a map"));
  std::map<std::string, DeviceProfile> profiles;
  for (const auto& member : node.members) {
    auto profile = read_profile(member.value);
    if (!profile) return err(std::move(profile).error());
    profiles.insert_or_assign(member.key, std::move(profile).value());  // a later entry replaces an earlier one
  }
  return profiles;
}

Read<ConfigDocument> read_config(const Node& node) {
  ConfigDocument document;
  if (node.kind == Node::Kind::Array) {
    if (node.items.size() != 1) return err(kiv::base::invalid_length(node, "struct ConfigDocument with 1 element"));
    auto profiles = read_profiles(node.items[0]);
    if (!profiles) return err(std::move(profiles).error());
    document.profiles = std::move(profiles).value();
    return document;
  }
  if (node.kind != Node::Kind::Object) return err(kiv::base::invalid_type(node, "struct ConfigDocument"));
  bool seen = false;
  for (const auto& member : node.members) {
    if (member.key != "profiles") continue;
    if (seen) return err(kiv::base::ReadError{"duplicate field `profiles`", member.key_end});
    auto profiles = read_profiles(member.value);
    if (!profiles) return err(std::move(profiles).error());
    document.profiles = std::move(profiles).value();
    seen = true;
  }
  if (!seen) return err(kiv::base::missing_field(node, "profiles"));
  return document;
}

}  // namespace

ProfileResult<ConfigDocument> parse_document(std::string_view text, const std::filesystem::path& path) {
  auto invalid = [&](const kiv::base::JsonError& error) {
    return ProfileError(ProfileError::Kind::InvalidJson, "config profile store " + kiv::base::lossy_utf8(path.native()) +
                                                             " is not valid JSON: " + error.to_string());
  };
  auto node = kiv::base::read_located_keeping_repeated_keys(text);
  if (!node) return err(invalid(node.error()));
  auto document = read_config(node.value());
  if (!document) return err(invalid(kiv::base::to_json_error(text, document.error())));
  return std::move(document).value();
}

std::string write_form(const ConfigDocument& document) {
  kiv::base::Json profiles = kiv::base::Json::object();
  for (const auto& [name, profile] : document.profiles) {
    kiv::base::Json entry = kiv::base::Json::object();
    entry["device_id"] = profile.device_id;
    entry["device_name"] = profile.device_name;
    entry["endpoint"] = profile.endpoint;
    entry["device_credential"] = profile.device_credential;
    profiles[name] = std::move(entry);
  }
  kiv::base::Json root = kiv::base::Json::object();
  root["profiles"] = std::move(profiles);
  std::string text = kiv::base::to_json_pretty(root);
  text.push_back('\n');
  return text;
}

}  // namespace kiv::profile
