#include "kiv/devices.hpp"

#include "kiv/base/quote.hpp"

namespace kiv::devices {
namespace {

using kiv::base::err;
using kiv::base::Ok;
using kiv::error::ClientError;

}  // namespace

DeviceError DeviceError::client(ClientError error) {
  DeviceError out(Kind::Client, error.message());
  out.client_ = std::move(error);
  return out;
}

const char* status_text(ConfiguredDeviceStatus status) {
  switch (status) {
    case ConfiguredDeviceStatus::Online: return "online";
    case ConfiguredDeviceStatus::Offline: return "offline";
    case ConfiguredDeviceStatus::Unauthorized: return "unauthorized";
    case ConfiguredDeviceStatus::Invalid: return "invalid";
    case ConfiguredDeviceStatus::Error: return "error";
  }
  return "error";
}

DeviceResult<Device> Device::try_from(const kiv::client::v1::Device& message) {
  if (!message.has_ref())
    return err(DeviceError(DeviceError::Kind::MissingCanonicalId, "Device response omitted its canonical ID"));
  auto id = kiv::resource::DeviceId::from_str(message.ref().device_id());
  if (!id) return err(DeviceError(DeviceError::Kind::Identity, id.error().to_string()));
  const int platform = message.platform() >= 0 && message.platform() <= 3 ? message.platform() : 0;
  return Device{std::move(id).value(), message.name(), platform, message.local(),
                std::map<std::string, std::string>(message.labels().begin(), message.labels().end())};
}

kiv::base::Status<DeviceError> Device::validate_selection(const std::optional<kiv::resource::DeviceId>& selected) const {
  if (!selected || *selected == id) return Ok{};
  return err(DeviceError(DeviceError::Kind::Conflict, "Device " + kiv::base::debug_quote(id.str()) +
                                                          " conflicts with selected Device " +
                                                          kiv::base::debug_quote(selected->str())));
}

bool ConfiguredDeviceObservation::matches(const kiv::resource::DeviceSelector& selector) const {
  auto id = kiv::resource::DeviceId::from_str(configured.device_id);
  return id && selector.matches(id.value(), configured.device_name);
}

DeviceResult<std::vector<Device>> Devices::list() const {
  auto listed = client_.connection().list_devices(client_.deadline());
  if (!listed) return err(DeviceError::client(ClientError::from_status("ListDevices", std::move(listed).error())));
  std::vector<Device> devices;
  for (const auto& message : listed.value()) {
    auto device = Device::try_from(message);
    if (!device) return err(std::move(device).error());
    devices.push_back(std::move(device).value());
  }
  return devices;
}

DeviceResult<Device> Devices::get(const kiv::resource::DeviceSelector& selector) const {
  auto devices = list();
  if (!devices) return err(std::move(devices).error());
  std::vector<const Device*> candidates;
  for (const auto& device : devices.value())
    if (selector.matches(device.id, device.name)) candidates.push_back(&device);
  if (candidates.empty()) return err(DeviceError(DeviceError::Kind::NoMatch, "Device selector matched no Device"));
  if (candidates.size() > 1) {
    std::string joined;
    for (const auto* device : candidates) joined += (joined.empty() ? "" : ", ") + device->id.str();
    return err(DeviceError(DeviceError::Kind::Ambiguous, "Device selector is ambiguous; candidate IDs: " + joined));
  }
  return *candidates.front();
}

DeviceResult<std::vector<ConfiguredDeviceObservation>> Devices::observe_configured(
    const kiv::profile::ProfileStore& store) const {
  return kiv::devices::observe_configured(client_.connector(), store);
}

}  // namespace kiv::devices

namespace kiv::client {

kiv::devices::Devices Client::devices() const { return kiv::devices::Devices(*this); }

}  // namespace kiv::client
