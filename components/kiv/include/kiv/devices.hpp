#pragma once
// The Device record, the Devices facade and the observation of the paired
// profiles.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "kiv/client.hpp"
#include "kiv/error.hpp"
#include "kiv/profile.hpp"
#include "kiv/resource.hpp"

namespace kiv::devices {

class DeviceError {
 public:
  enum class Kind { Client, Identity, MissingCanonicalId, NoMatch, Ambiguous, Conflict, Profile };
  DeviceError(Kind kind, std::string message) : kind_(kind), message_(std::move(message)) {}
  static DeviceError client(kiv::error::ClientError error);
  Kind kind() const { return kind_; }
  const std::string& to_string() const { return message_; }
  const std::optional<kiv::error::ClientError>& client_error() const { return client_; }

 private:
  Kind kind_;
  std::string message_;
  std::optional<kiv::error::ClientError> client_;
};

template <typename T>
using DeviceResult = kiv::base::Result<T, DeviceError>;

struct Device {
  kiv::resource::DeviceId id;
  std::string name;
  int platform = 0;  // kiv.api.daemon.v1.DevicePlatform
  bool local = false;
  std::map<std::string, std::string> labels;

  static DeviceResult<Device> try_from(const kiv::client::v1::Device& message);
  kiv::base::Status<DeviceError> validate_selection(const std::optional<kiv::resource::DeviceId>& selected) const;
};

enum class ConfiguredDeviceStatus { Online, Offline, Unauthorized, Invalid, Error };
const char* status_text(ConfiguredDeviceStatus status);

struct ConfiguredDeviceObservation {
  kiv::profile::ConfiguredDevice configured;
  std::optional<Device> device;
  ConfiguredDeviceStatus status = ConfiguredDeviceStatus::Error;

  bool matches(const kiv::resource::DeviceSelector& selector) const;
};

class Devices {
 public:
  explicit Devices(kiv::client::Client client) : client_(std::move(client)) {}
  DeviceResult<std::vector<Device>> list() const;
  DeviceResult<Device> get(const kiv::resource::DeviceSelector& selector) const;
  // One observation per saved profile, in profile-name order. Uses no
  // connection of this facade.
  DeviceResult<std::vector<ConfiguredDeviceObservation>> observe_configured(const kiv::profile::ProfileStore& store) const;

 private:
  kiv::client::Client client_;
};

// How long one profile's observation may take, connection and both
// listings together.
inline constexpr std::chrono::seconds kObservationLimit{5};

ConfiguredDeviceObservation observe_profile(const kiv::client::ConnectorPtr& connector,
                                            kiv::profile::ConfiguredDevice configured,
                                            const kiv::profile::ProfileStore& store);
DeviceResult<std::vector<ConfiguredDeviceObservation>> observe_configured(const kiv::client::ConnectorPtr& connector,
                                                                          const kiv::profile::ProfileStore& store);

}  // namespace kiv::devices
