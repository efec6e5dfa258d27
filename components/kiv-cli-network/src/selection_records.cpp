#include "kiv/cli_network/selection_records.hpp"

namespace kiv::cli_network {

kiv::context::KivContext to_context(const kiv::network::SelectionContext& c) {
  return {c.device_id, c.device_name, c.run_id, c.daemon_endpoint, c.config_profile, c.invocation_id};
}

kiv::network::SelectionContext to_record(const kiv::context::KivContext& c) {
  return {c.device_id, c.device_name, c.run_id, c.daemon_endpoint, c.config_profile, c.invocation_id};
}

kiv::selection::RootSelection to_selection(const kiv::network::SelectionFlags& flags) {
  return {flags.device, flags.device_id, flags.run};
}

kiv::network::DeviceRecord to_record(const kiv::devices::Device& device) {
  return {device.id.str(), device.name, device.platform, device.local, device.labels};
}

kiv::network::ObservationRecord to_record(const kiv::devices::ConfiguredDeviceObservation& observation) {
  kiv::network::ObservationRecord out{observation.configured.name,
                                      observation.configured.device_id,
                                      observation.configured.device_name,
                                      observation.configured.endpoint.to_string(),
                                      kiv::devices::status_text(observation.status),
                                      std::nullopt};
  if (observation.device) out.observed = to_record(*observation.device);
  return out;
}

}  // namespace kiv::cli_network
