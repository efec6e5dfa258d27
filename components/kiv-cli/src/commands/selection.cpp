#include "kiv/cli/commands/selection.hpp"

namespace kiv::cli::commands::selection {

kiv::base::Result<const kiv::network::SelectionEntries*, std::string> selection_entries() {
  auto table = kiv::network::network_module();
  if (!table) return kiv::base::err(table.error().message);
  if (table.value()->selection == nullptr) {
    return kiv::base::err(std::string("the network module was built without the selection"));
  }
  return table.value()->selection;
}

kiv::network::SelectionFlags flags_of(const RootSelection& selection) {
  return {selection.device, selection.device_id, selection.run};
}

}  // namespace kiv::cli::commands::selection
