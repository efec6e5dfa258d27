#pragma once
// The paired-device profile store: device-profiles.json, its lock file and
// its atomic replacement.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kiv/base/result.hpp"
#include "kiv/context.hpp"
#include "kiv/resource.hpp"

namespace kiv::profile {

class ProfileError {
 public:
  enum class Kind {
    ConfigDirectoryUnavailable,
    EnvironmentNotUnicode,
    Open,
    InvalidJson,
    Encode,
    Write,
    NoUsableParent,
    UnknownProfile,
    ProfileExists,
    AmbiguousSelection,
    NoMatchingProfile,
    DuplicateDeviceId,
    ContextConflict,
    InvalidEndpoint,
    EmptyField,
    Identity,
    InvalidCredential,
  };
  ProfileError(Kind kind, std::string message, int os_error = 0)
      : kind_(kind), message_(std::move(message)), os_error_(os_error) {}
  Kind kind() const { return kind_; }
  const std::string& to_string() const { return message_; }
  // The errno behind Open and Write, else 0.
  int os_error() const { return os_error_; }
  // An Open error for a store file that does not exist.
  bool is_missing_store() const;

 private:
  Kind kind_;
  std::string message_;
  int os_error_ = 0;
};

template <typename T>
using ProfileResult = kiv::base::Result<T, ProfileError>;

// An http URI with an authority, an empty path or "/" and no query.
class RemoteEndpoint {
 public:
  const std::string& authority() const { return authority_; }
  // The text form of the parsed URI: "http://{authority}/".
  std::string to_string() const { return "http://" + authority_ + "/"; }
  // "user:password@" before the host.
  bool has_user_information() const { return authority_.find('@') != std::string::npos; }
  friend bool operator==(const RemoteEndpoint&, const RemoteEndpoint&) = default;

 private:
  friend ProfileResult<RemoteEndpoint> validate_remote_endpoint(std::string_view text);
// An endpoint a profile may keep: a remote endpoint without user
// information, which listings would show.
ProfileResult<RemoteEndpoint> validate_profile_endpoint(std::string_view text);
// Why a credential cannot go into a request header ("holds a line break or
// another control character", "holds a character outside ASCII, …").
std::optional<std::string> credential_fault(std::string_view credential);
  explicit RemoteEndpoint(std::string authority) : authority_(std::move(authority)) {}
  std::string authority_;
};

ProfileResult<RemoteEndpoint> validate_remote_endpoint(std::string_view text);
// An endpoint a profile may keep: a remote endpoint without user
// information, which listings would show.
ProfileResult<RemoteEndpoint> validate_profile_endpoint(std::string_view text);
// Why a credential cannot go into a request header ("holds a line break or
// another control character", "holds a character outside ASCII, …").
std::optional<std::string> credential_fault(std::string_view credential);

struct DeviceProfile {
  std::string device_id;
  std::string device_name;
  std::string endpoint;
  std::string device_credential;
};

struct ConfigDocument {
  std::map<std::string, DeviceProfile> profiles;
};

using DeviceProfileInput = DeviceProfile;

struct ConfiguredDevice {
  std::string name;
  std::string device_id;
  std::string device_name;
  RemoteEndpoint endpoint;
};

struct ResolvedRemoteProfile {
  std::string config_profile;
  std::string device_id;
  std::string device_name;
  std::string device_credential;
  RemoteEndpoint endpoint;
};

class ProfileStore {
 public:
  explicit ProfileStore(std::filesystem::path path) : path_(std::move(path)) {}
  // $KIV_CONFIG_PROFILES_FILE, else <configuration directory>/device-profiles.json.
  static ProfileResult<ProfileStore> from_env();
  const std::filesystem::path& path() const { return path_; }

  ProfileResult<std::vector<ConfiguredDevice>> list_devices() const;
  ProfileResult<ConfiguredDevice> get_device(std::string_view name) const;
  ProfileResult<ResolvedRemoteProfile> resolve(const kiv::context::KivContext& context) const;

  kiv::base::Status<ProfileError> create(const std::string& name, const DeviceProfileInput& input) const;
  kiv::base::Status<ProfileError> update(const std::string& name, const DeviceProfileInput& input) const;
  kiv::base::Status<ProfileError> upsert(const std::string& name, const DeviceProfileInput& input) const;
  kiv::base::Status<ProfileError> remove(const std::string& name) const;

  // The whole document as stored (credentials included).
  ProfileResult<ConfigDocument> read_document() const;

 private:
  std::filesystem::path path_;
};

// The store's written form: pretty JSON followed by one line feed.
std::string write_form(const ConfigDocument& document);
ProfileResult<ConfigDocument> parse_document(std::string_view text, const std::filesystem::path& path);
kiv::base::Status<ProfileError> validate_profile_input(std::string_view name, const DeviceProfileInput& input);
kiv::base::Status<ProfileError> validate_unique_device_ids(const ConfigDocument& document);

}  // namespace kiv::profile
