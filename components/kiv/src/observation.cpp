// Contacting every paired profile at once and reporting what each answered.
#include <system_error>
#include <thread>

#include "kiv/devices.hpp"

namespace kiv::devices {
namespace {

using Status = ConfiguredDeviceStatus;

// A credential the API clients cannot put in a header value: anything
// outside the visible ASCII bytes and the space.
bool carriable(const std::string& credential) {
  for (char c : credential) {
    auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte > 0x7e) return false;
  }
  return true;
}

Status status_of_call(const kiv::error::ClientError& error) {
  switch (error.status().code) {
    case kiv::error::code::PermissionDenied:
    case kiv::error::code::Unauthenticated: return Status::Unauthorized;
    case kiv::error::code::Cancelled:
    case kiv::error::code::DeadlineExceeded:
    case kiv::error::code::Unavailable: return Status::Offline;
    default: return Status::Error;
  }
}

Status status_of_context(const kiv::client::ContextError& error) {
  using Kind = kiv::client::ContextError::Kind;
  switch (error.kind()) {
    case Kind::Connect:
    case Kind::PairedConnect: return Status::Offline;
    case Kind::PairedListDevices: return error.client_error() ? status_of_call(*error.client_error()) : Status::Error;
    case Kind::Profile:
    case Kind::EndpointMismatch:
    case Kind::MissingCanonicalDevice: return Status::Invalid;
    default: return Status::Error;
  }
}

}  // namespace

ConfiguredDeviceObservation observe_profile(const kiv::client::ConnectorPtr& connector,
                                            kiv::profile::ConfiguredDevice configured,
                                            const kiv::profile::ProfileStore& store) {
  ConfiguredDeviceObservation observation{std::move(configured), std::nullopt, Status::Error};
  // A credential that cannot be sent is refused before any connection.
  auto resolved = store.resolve([&] {
    kiv::context::KivContext context;
    context.config_profile = observation.configured.name;
    return context;
  }());
  if (resolved && !carriable(resolved->device_credential)) {
    observation.status = Status::Invalid;
    return observation;
  }
  kiv::context::KivContext context;
  context.config_profile = observation.configured.name;
  const kiv::client::Deadline deadline = std::chrono::steady_clock::now() + kObservationLimit;
  auto client = kiv::client::Client::from_context_with_profiles(connector, context, store, deadline);
  if (!client) {
    observation.status = status_of_context(client.error());
    return observation;
  }
  auto listed = client->devices().list();
  if (!listed) {
    const auto& error = listed.error();
    if (error.kind() == DeviceError::Kind::Client && error.client_error())
      observation.status = status_of_call(*error.client_error());
    else if (error.kind() == DeviceError::Kind::Identity || error.kind() == DeviceError::Kind::MissingCanonicalId)
      observation.status = Status::Invalid;
    else
      observation.status = Status::Error;
    return observation;
  }
  for (auto& device : listed.value()) {
    if (device.id.str() == observation.configured.device_id) {
      observation.status = Status::Online;
      observation.device = std::move(device);
      return observation;
    }
  }
  observation.status = Status::Invalid;
  return observation;
}

DeviceResult<std::vector<ConfiguredDeviceObservation>> observe_configured(const kiv::client::ConnectorPtr& connector,
                                                                          const kiv::profile::ProfileStore& store) {
  auto profiles = store.list_devices();
  if (!profiles) {
    if (profiles.error().is_missing_store()) return std::vector<ConfiguredDeviceObservation>();
    return kiv::base::err(DeviceError(DeviceError::Kind::Profile, profiles.error().to_string()));
  }
  const auto& configured = profiles.value();
  std::vector<std::optional<ConfiguredDeviceObservation>> results(configured.size());
  {
    std::vector<std::jthread> threads;
    threads.reserve(configured.size());
    for (std::size_t k = 0; k < configured.size(); ++k) {
      auto observe = [&, k] { results[k] = observe_profile(connector, configured[k], store); };
      try {
        threads.emplace_back(observe);
      } catch (const std::system_error&) {
        observe();  // no thread to spare: observe this one here
      }
    }
  }
  std::vector<ConfiguredDeviceObservation> observations;
  for (auto& result : results) observations.push_back(std::move(*result));
  return observations;
}

}  // namespace kiv::devices
