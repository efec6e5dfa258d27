#include "kiv/selection.hpp"

#include "kiv/base/quote.hpp"

namespace kiv::client {

using kiv::base::err;
using kiv::resource::DeviceSelector;
using kiv::selection::ResolvedSelection;
using kiv::selection::SelectedClientError;
using kiv::selection::SelectionError;

kiv::base::Result<ResolvedSelection, SelectionError> Client::resolve(const kiv::selection::RootSelection& selection) const {
  auto device_error = [](const std::string& text) { return SelectionError(SelectionError::Kind::Device, text); };
  auto run_error = [](const std::string& text) { return SelectionError(SelectionError::Kind::Run, text); };
  std::optional<kiv::devices::Device> by_id;
  std::optional<kiv::devices::Device> by_name;
  if (selection.device_id) {
    auto selector = DeviceSelector::parse_id(*selection.device_id);
    if (!selector) return err(device_error(selector.error().to_string()));
    auto device = devices().get(selector.value());
    if (!device) return err(device_error(device.error().to_string()));
    by_id = std::move(device).value();
  }
  if (selection.device) {
    auto device = devices().get(DeviceSelector::by_name(*selection.device));
    if (!device) return err(device_error(device.error().to_string()));
    by_name = std::move(device).value();
  }
  if (by_id && by_name && !(by_id->id == by_name->id))
    return err(SelectionError(SelectionError::Kind::DifferentDevices,
                              "--device and --device-id select different Devices (" + kiv::base::debug_quote(by_name->id.str()) +
                                  " and " + kiv::base::debug_quote(by_id->id.str()) + ")"));
  ResolvedSelection resolved;
  if (selection.run) {
    auto selector = kiv::resource::RunSelector::parse(*selection.run);
    if (!selector) return err(run_error(selector.error().to_string()));
    auto run = runs().get(selector.value());
    if (!run) return err(run_error(run.error().to_string()));
    resolved.run = std::move(run).value();
  }
  resolved.device = by_id ? std::move(by_id) : std::move(by_name);
  if (!resolved.device && resolved.run && resolved.run->device_ids.size() == 1) {
    DeviceSelector only{kiv::resource::normalize_prefix(resolved.run->device_ids.front().str()), std::nullopt};
    auto device = devices().get(only);
    if (!device) return err(device_error(device.error().to_string()));
    resolved.device = std::move(device).value();
  }
  if (resolved.run && resolved.device) {
    if (auto included = resolved.run->validate_device(resolved.device->id); !included)
      return err(run_error(included.error().to_string()));
  }
  return resolved;
}

kiv::base::Result<std::optional<std::pair<Client, ResolvedSelection>>, SelectedClientError> Client::selected(
    const ConnectorPtr& connector, const kiv::selection::RootSelection& selection, const std::optional<std::string>& endpoint,
    Deadline deadline) {
  using Found = std::optional<std::pair<Client, ResolvedSelection>>;
  if (selection.empty()) {
    auto client = Client::discover(connector, endpoint, deadline);
    if (!client) return err(SelectedClientError(SelectedClientError::Kind::Context, client.error().to_string()));
    if (!client.value()) return Found();
    auto resolved = client.value()->resolve(selection);
    if (!resolved) return err(SelectedClientError(SelectedClientError::Kind::Selection, resolved.error().to_string()));
    return Found(std::make_pair(std::move(*client.value()), std::move(resolved).value()));
  }
  auto client = Client::from_context(connector, selection.context(endpoint), deadline);
  if (!client) return err(SelectedClientError(SelectedClientError::Kind::Placement, client.error().to_string()));
  auto resolved = client->resolve(selection);
  if (!resolved) return err(SelectedClientError(SelectedClientError::Kind::Selection, resolved.error().to_string()));
  return Found(std::make_pair(std::move(client).value(), std::move(resolved).value()));
}

}  // namespace kiv::client
