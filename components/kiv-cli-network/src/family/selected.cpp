#include "selected.hpp"

#include <chrono>

#include "kiv/cli_network/family/family.hpp"
#include "kiv/cli_network/selection_notes.hpp"
#include "kiv/devices.hpp"
#include "kiv/runs.hpp"

namespace kiv::cli_network::family {

using kiv::base::err;

kiv::client::Client Selected::timed() const {
  return kiv::client::Client(client.connector(), client.grpc_client(), client.context(), call_deadline());
}

std::optional<kiv::resource::DeviceId> Selected::device_id() const {
  if (!resolved.device) return std::nullopt;
  return resolved.device->id;
}

kiv::base::Result<std::optional<Selected>, std::string> select(const kiv::client::ConnectorPtr& connector,
                                                               const kiv::selection::RootSelection& selection,
                                                               const std::optional<std::string>& endpoint) {
  auto selected = kiv::client::Client::selected(connector, selection, endpoint, call_deadline());
  if (!selected) return err(selected.error().to_string());
  if (!selected.value()) return std::optional<Selected>();
  auto& [client, resolved] = *selected.value();
  show_warnings(client);
  return std::optional<Selected>(Selected{std::move(client), std::move(resolved)});
}

kiv::base::Result<Selected, std::string> select_required(const kiv::client::ConnectorPtr& connector,
                                                         const kiv::selection::RootSelection& selection,
                                                         const std::optional<std::string>& endpoint) {
  auto selected = select(connector, selection, endpoint);
  if (!selected) return err(std::move(selected).error());
  if (!selected.value()) return err(no_daemon_discovered());
  return std::move(*selected.value());
}

}  // namespace kiv::cli_network::family
