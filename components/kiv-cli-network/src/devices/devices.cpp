#include "kiv/cli_network/devices/devices.hpp"

#include "kiv/cli_network/call_time.hpp"
#include "kiv/cli_network/selection_notes.hpp"
#include "kiv/cli_network/selection_records.hpp"
#include "kiv/devices.hpp"
#include "kiv/discovery.hpp"
#include "kiv/profile.hpp"

namespace kiv::cli_network::devices {

using kiv::base::err;

kiv::base::Result<kiv::network::DeviceListing, std::string> list(const kiv::client::ConnectorPtr& connector,
                                                                 const kiv::selection::RootSelection& selection,
                                                                 const std::optional<std::string>& endpoint) {
  auto selector = selection.device_selector();
  if (!selector) return err(selector.error().to_string());

  kiv::network::DeviceListing listing;
  auto client = kiv::client::Client::discover(connector, endpoint, call_deadline());
  if (!client) {
    if (endpoint) return err(client.error().to_string());
    listing.warning = client.error().to_string();
  } else if (client.value()) {
    auto devices = client.value()->devices().list();
    if (!devices) {
      if (endpoint) return err(devices.error().to_string());
      // A stale or foreign descriptor: the profiles are still listed.
      auto found = kiv::discovery::resolve(std::nullopt);
      std::string where = found && found.value() ? found.value()->to_string() : std::string("its endpoint");
      const auto& answered = devices.error().client_error();
      listing.warning = devices.error().to_string() + " (" +
                        kiv::client::local_endpoint_origin(where, answered ? &answered->status() : nullptr) + ")";
    } else {
      for (const auto& device : devices.value()) {
        if (selector.value() && !selector.value()->matches(device.id, device.name)) continue;
        listing.devices.push_back(to_record(device));
      }
    }
  }

  auto store = kiv::profile::ProfileStore::from_env();
  if (!store) return err(store.error().to_string());
  auto observations = kiv::devices::observe_configured(connector, store.value());
  if (!observations) return err(observations.error().to_string());
  for (const auto& observation : observations.value()) {
    if (selector.value() && !observation.matches(*selector.value())) continue;
    bool listed = false;
    for (const auto& device : listing.devices) listed = listed || device.device_id == observation.configured.device_id;
    if (!listed) listing.observations.push_back(to_record(observation));
  }
  return listing;
}

kiv::base::Result<kiv::network::DeviceRecord, std::string> get(const kiv::client::ConnectorPtr& connector,
                                                               const kiv::selection::RootSelection& selection,
                                                               const std::string& device_id,
                                                               const std::optional<std::string>& endpoint) {
  auto selected = kiv::client::Client::selected(connector, selection, endpoint, call_deadline());
  if (!selected) return err(selected.error().to_string());
  if (!selected.value()) return err(no_daemon_discovered());
  auto& [client, resolved] = *selected.value();
  show_warnings(client);
  auto selector = kiv::resource::DeviceSelector::parse_id(device_id);
  if (!selector) return err(selector.error().to_string());
  auto device = client.devices().get(selector.value());
  if (!device) return err(device.error().to_string());
  std::optional<kiv::resource::DeviceId> chosen;
  if (resolved.device) chosen = resolved.device->id;
  if (auto valid = device->validate_selection(chosen); !valid) return err(valid.error().to_string());
  return to_record(device.value());
}

}  // namespace kiv::cli_network::devices
