#include "kiv/network/module.hpp"

#include "kiv/platform/module_loader.hpp"

namespace kiv::network {

std::vector<std::string> network_module_candidates() {
  return kiv::platform::module_candidates(kNetworkModuleFile, KIV_NETWORK_MODULE_BUILD_PATH);
}

kiv::platform::Result<const NetworkModuleTable*> load_network_module(const std::vector<std::string>& candidates) {
  auto table = kiv::platform::load_services_module(
      {kNetworkModuleFile, kNetworkModuleEntry, kNetworkModuleVersion, "network"}, candidates);
  if (!table.ok()) return kiv::base::err(table.error());
  return static_cast<const NetworkModuleTable*>(*table);
}

kiv::platform::Result<const NetworkModuleTable*> network_module() {
  static const kiv::platform::Result<const NetworkModuleTable*> loaded = load_network_module(network_module_candidates());
  return loaded;
}

}  // namespace kiv::network
