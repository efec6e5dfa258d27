#include "kiv/profile.hpp"

#include <cerrno>
#include <cstdlib>
#include <functional>

#include "kiv/base/quote.hpp"
#include "kiv/base/runtime_dir.hpp"
#include "kiv/base/whitespace.hpp"
#include "profile_files.hpp"

namespace kiv::profile {
namespace {

using kiv::base::err;
using kiv::base::Ok;
using Kind = ProfileError::Kind;

ProfileError empty_field(std::string_view field) {
  return ProfileError(Kind::EmptyField, "profile field " + std::string(field) + " must not be empty");
}

ProfileError unknown_profile(std::string_view name) {
  return ProfileError(Kind::UnknownProfile, "unknown configuration profile " + kiv::base::debug_quote(name));
}

ProfileError identity_error() {
  return ProfileError(Kind::Identity, kiv::resource::IdentityError::invalid_resource_id("Device", 64).to_string());
}

bool uri_character(unsigned char c) {
  if (c <= 0x20 || c >= 0x7f) return false;
  switch (c) {
    case '"': case '<': case '>': case '\\': case '^': case '`': case '{': case '|': case '}': return false;
    default: return true;
  }
}

bool valid_authority(std::string_view authority) {
  if (authority.empty()) return false;
  if (auto at = authority.rfind('@'); at != std::string_view::npos) authority = authority.substr(at + 1);
  std::string_view port;
  if (!authority.empty() && authority.front() == '[') {
    auto close = authority.find(']');
    if (close == std::string_view::npos) return false;
    std::string_view rest = authority.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return false;
      port = rest.substr(1);
    }
  } else if (auto colon = authority.find(':'); colon != std::string_view::npos) {
    port = authority.substr(colon + 1);
  }
  if (port.size() > 5) return false;
  for (char c : port)
    if (c < '0' || c > '9') return false;
  return port.empty() || std::stoul(std::string(port)) <= 65535;
}

kiv::base::Status<ProfileError> mutate(const std::filesystem::path& path,
                                       const std::function<kiv::base::Status<ProfileError>(ConfigDocument&)>& change,
                                       bool check_unique) {
  auto lock = files::MutationLock::acquire(path);
  if (!lock) return err(std::move(lock).error());
  ConfigDocument document;
  auto text = files::read_store(path);
  if (text) {
    auto parsed = parse_document(text.value(), path);
    if (!parsed) return err(std::move(parsed).error());
    document = std::move(parsed).value();
  } else if (!text.error().is_missing_store()) {
    return err(std::move(text).error());
  }
  if (auto changed = change(document); !changed) return changed;
  if (check_unique) {
    if (auto unique = validate_unique_device_ids(document); !unique) return unique;
  }
  return files::replace_store(path, write_form(document));
}

// Device IDs are kept lower-case, as the daemons report them.
DeviceProfile stored_form(const DeviceProfileInput& input) {
  DeviceProfile profile = input;
  profile.device_id = kiv::resource::ascii_lower(input.device_id);
  return profile;
}

ProfileResult<ConfiguredDevice> configured(const std::string& name, const DeviceProfile& profile) {
  if (kiv::base::is_blank(name)) return err(empty_field("config_profile"));
  if (kiv::base::is_blank(profile.device_id)) return err(empty_field("device_id"));
  if (!kiv::resource::is_hex_id(profile.device_id, 64)) return err(identity_error());
  auto endpoint = validate_remote_endpoint(profile.endpoint);
  if (!endpoint) return err(std::move(endpoint).error());
  return ConfiguredDevice{name, profile.device_id, profile.device_name, std::move(endpoint).value()};
}

}  // namespace

bool ProfileError::is_missing_store() const { return kind_ == Kind::Open && os_error_ == ENOENT; }

ProfileResult<RemoteEndpoint> validate_remote_endpoint(std::string_view text) {
  auto invalid = [&] {
    return ProfileError(Kind::InvalidEndpoint,
                        "paired endpoint must be an http URI with an authority and no path or query: " +
                            kiv::base::debug_quote(text));
  };
  for (char c : text)
    if (!uri_character(static_cast<unsigned char>(c))) return err(invalid());
  auto separator = text.find("://");
  if (separator == std::string_view::npos) return err(invalid());
  if (kiv::resource::ascii_lower(text.substr(0, separator)) != "http") return err(invalid());
  std::string_view rest = text.substr(separator + 3);
  auto end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, end);
  std::string_view tail = end == std::string_view::npos ? std::string_view{} : rest.substr(end);
  if (!valid_authority(authority)) return err(invalid());
  if (!(tail.empty() || tail == "/")) return err(invalid());
  return RemoteEndpoint(std::string(authority));
}

ProfileResult<RemoteEndpoint> validate_profile_endpoint(std::string_view text) {
  auto endpoint = validate_remote_endpoint(text);
  if (!endpoint) return endpoint;
  // The endpoint is shown in listings; a password in it would be too.
  if (endpoint->has_user_information())
    return err(ProfileError(Kind::InvalidEndpoint,
                            "paired endpoint must not hold user information (\"user:password@\"): listings show the endpoint"));
  return endpoint;
}

std::optional<std::string> credential_fault(std::string_view credential) {
  for (char c : credential) {
    auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) return std::string("holds a line break or another control character");
    if (byte >= 0x80) return std::string("holds a character outside ASCII, which a request header cannot carry");
  }
  return std::nullopt;
}

kiv::base::Status<ProfileError> validate_profile_input(std::string_view name, const DeviceProfileInput& input) {
  if (kiv::base::is_blank(name)) return err(empty_field("config_profile"));
  if (kiv::base::is_blank(input.device_id)) return err(empty_field("device_id"));
  if (!kiv::resource::is_hex_id(input.device_id, 64)) return err(identity_error());
  if (kiv::base::is_blank(input.device_credential)) return err(empty_field("device_credential"));
  if (auto fault = credential_fault(input.device_credential))
    return err(ProfileError(Kind::InvalidCredential, "profile field device_credential " + *fault));
  if (auto endpoint = validate_profile_endpoint(input.endpoint); !endpoint) return err(std::move(endpoint).error());
  return Ok{};
}

kiv::base::Status<ProfileError> validate_unique_device_ids(const ConfigDocument& document) {
  std::map<std::string, std::vector<std::string>> groups;
  for (const auto& [name, profile] : document.profiles) groups[profile.device_id].push_back(name);
  for (const auto& [device_id, names] : groups) {
    if (names.size() < 2) continue;
    std::string joined;
    for (const auto& name : names) joined += (joined.empty() ? "" : ", ") + name;
    return err(ProfileError(Kind::DuplicateDeviceId, "canonical Device ID " + kiv::base::debug_quote(device_id) +
                                                         " is assigned to more than one config profile: " + joined));
  }
  return Ok{};
}

ProfileResult<ProfileStore> ProfileStore::from_env() {
  auto config = kiv::base::user_config_dir();
  if (!config)
    return err(ProfileError(Kind::ConfigDirectoryUnavailable, "could not resolve the current user's KIV configuration directory"));
  if (const char* file = std::getenv("KIV_CONFIG_PROFILES_FILE")) {
    if (!kiv::base::is_valid_utf8(file))
      return err(ProfileError(Kind::EnvironmentNotUnicode,
                              "KIV_CONFIG_PROFILES_FILE is not valid Unicode: environment variable was not valid unicode: " +
                                  kiv::base::debug_quote(file)));
    return ProfileStore(std::filesystem::path(file));
  }
  return ProfileStore(*config / "device-profiles.json");
}

ProfileResult<ConfigDocument> ProfileStore::read_document() const {
  auto text = files::read_store(path_);
  if (!text) return err(std::move(text).error());
  return parse_document(text.value(), path_);
}

ProfileResult<std::vector<ConfiguredDevice>> ProfileStore::list_devices() const {
  auto document = read_document();
  if (!document) return err(std::move(document).error());
  if (auto unique = validate_unique_device_ids(document.value()); !unique) return err(std::move(unique).error());
  std::vector<ConfiguredDevice> devices;
  for (const auto& [name, profile] : document->profiles) {
    auto device = configured(name, profile);
    if (!device) return err(std::move(device).error());
    devices.push_back(std::move(device).value());
  }
  return devices;
}

ProfileResult<ConfiguredDevice> ProfileStore::get_device(std::string_view name) const {
  auto devices = list_devices();
  if (!devices) return err(std::move(devices).error());
  for (auto& device : devices.value())
    if (device.name == name) return std::move(device);
  return err(unknown_profile(name));
}

ProfileResult<ResolvedRemoteProfile> ProfileStore::resolve(const kiv::context::KivContext& context) const {
  auto document = read_document();
  if (!document) return err(std::move(document).error());
  if (auto unique = validate_unique_device_ids(document.value()); !unique) return err(std::move(unique).error());
  const auto& profiles = document->profiles;
  std::map<std::string, DeviceProfile>::const_iterator selected;
  if (context.config_profile) {
    selected = profiles.find(*context.config_profile);
    if (selected == profiles.end()) return err(unknown_profile(*context.config_profile));
  } else {
    kiv::resource::DeviceSelector selector;
    if (context.device_id) selector.id_prefix = kiv::resource::normalize_prefix(*context.device_id);
    selector.name = context.device_name;
    std::vector<std::map<std::string, DeviceProfile>::const_iterator> candidates;
    for (auto it = profiles.begin(); it != profiles.end(); ++it)
      if (selector.matches_wire(it->second.device_id, it->second.device_name)) candidates.push_back(it);
    if (candidates.empty())
      return err(ProfileError(Kind::NoMatchingProfile, "paired remote Device selection does not match a configured profile"));
    if (candidates.size() > 1) {
      std::string joined;
      for (const auto& it : candidates) joined += (joined.empty() ? "" : ", ") + it->second.device_id;
      return err(ProfileError(Kind::AmbiguousSelection, "paired remote Device selection is ambiguous; candidate IDs: " + joined));
    }
    selected = candidates.front();
  }
  const DeviceProfile& profile = selected->second;
  if (!kiv::resource::is_hex_id(profile.device_id, 64)) return err(identity_error());
  if (context.device_id) {
    kiv::resource::DeviceSelector by_id{kiv::resource::normalize_prefix(*context.device_id), std::nullopt};
    if (!by_id.matches_wire(profile.device_id, profile.device_name))
      return err(ProfileError(Kind::ContextConflict, "KIV context device_id " + kiv::base::debug_quote(*context.device_id) +
                                                         " conflicts with profile value " +
                                                         kiv::base::debug_quote(profile.device_id)));
  }
  auto endpoint = validate_remote_endpoint(profile.endpoint);
  if (!endpoint) return err(std::move(endpoint).error());
  return ResolvedRemoteProfile{selected->first, profile.device_id, profile.device_name, profile.device_credential,
                               std::move(endpoint).value()};
}

kiv::base::Status<ProfileError> ProfileStore::create(const std::string& name, const DeviceProfileInput& input) const {
  return mutate(
      path_,
      [&](ConfigDocument& document) -> kiv::base::Status<ProfileError> {
        if (document.profiles.count(name))
          return err(ProfileError(Kind::ProfileExists, "configuration profile " + kiv::base::debug_quote(name) + " already exists"));
        if (auto valid = validate_profile_input(name, input); !valid) return valid;
        document.profiles.emplace(name, stored_form(input));
        return Ok{};
      },
      true);
}

kiv::base::Status<ProfileError> ProfileStore::update(const std::string& name, const DeviceProfileInput& input) const {
  return mutate(
      path_,
      [&](ConfigDocument& document) -> kiv::base::Status<ProfileError> {
        auto it = document.profiles.find(name);
        if (it == document.profiles.end()) return err(unknown_profile(name));
        if (auto valid = validate_profile_input(name, input); !valid) return valid;
        it->second = stored_form(input);
        return Ok{};
      },
      true);
}

kiv::base::Status<ProfileError> ProfileStore::upsert(const std::string& name, const DeviceProfileInput& input) const {
  return mutate(
      path_,
      [&](ConfigDocument& document) -> kiv::base::Status<ProfileError> {
        if (auto valid = validate_profile_input(name, input); !valid) return valid;
        document.profiles.insert_or_assign(name, stored_form(input));
        return Ok{};
      },
      true);
}

kiv::base::Status<ProfileError> ProfileStore::remove(const std::string& name) const {
  return mutate(
      path_,
      [&](ConfigDocument& document) -> kiv::base::Status<ProfileError> {
        if (document.profiles.erase(name) == 0) return err(unknown_profile(name));
        return Ok{};
      },
      false);
}

}  // namespace kiv::profile
