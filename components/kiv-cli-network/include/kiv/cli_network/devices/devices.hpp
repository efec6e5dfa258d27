#pragma once
// The daemon side of `kiv devices list` and `kiv devices get`.

#include <optional>
#include <string>

#include "kiv/base/result.hpp"
#include "kiv/connector.hpp"
#include "kiv/network/selection_entries.hpp"
#include "kiv/selection.hpp"

namespace kiv::cli_network::devices {

// The local daemon's Devices, then the saved profiles' observations that it
// does not list itself, both kept only when the Device flags select them.
// An unreachable local daemon is a warning unless `endpoint` was given.
kiv::base::Result<kiv::network::DeviceListing, std::string> list(const kiv::client::ConnectorPtr& connector,
                                                                 const kiv::selection::RootSelection& selection,
                                                                 const std::optional<std::string>& endpoint);

// The one Device of the selected daemon whose ID starts with `device_id`.
kiv::base::Result<kiv::network::DeviceRecord, std::string> get(const kiv::client::ConnectorPtr& connector,
                                                               const kiv::selection::RootSelection& selection,
                                                               const std::string& device_id,
                                                               const std::optional<std::string>& endpoint);

}  // namespace kiv::cli_network::devices
