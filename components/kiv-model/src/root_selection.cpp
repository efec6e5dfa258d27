#include "kiv/root_selection.hpp"

namespace kiv::selection {

using kiv::resource::DeviceSelector;

kiv::resource::IdResult<std::optional<DeviceSelector>> RootSelection::device_selector() const {
  if (!device && !device_id) return std::optional<DeviceSelector>();
  if (!device_id) return std::optional<DeviceSelector>(DeviceSelector::by_name(*device));
  auto selector = DeviceSelector::parse_id(*device_id);
  if (!selector) return kiv::base::err(std::move(selector).error());
  selector->name = device;
  return std::optional<DeviceSelector>(std::move(selector).value());
}

kiv::context::KivContext RootSelection::context(const std::optional<std::string>& daemon_endpoint) const {
  kiv::context::KivContext context;
  context.device_id = device_id;
  context.device_name = device;
  context.run_id = run;
  context.daemon_endpoint = daemon_endpoint;
  return context;
}

}  // namespace kiv::selection
