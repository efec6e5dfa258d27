#pragma once
// The client library's records as the plain records of the module's
// selection section.

#include "kiv/context.hpp"
#include "kiv/devices.hpp"
#include "kiv/network/selection_entries.hpp"
#include "kiv/selection.hpp"

namespace kiv::cli_network {

kiv::context::KivContext to_context(const kiv::network::SelectionContext& context);
kiv::network::SelectionContext to_record(const kiv::context::KivContext& context);
kiv::selection::RootSelection to_selection(const kiv::network::SelectionFlags& flags);
kiv::network::DeviceRecord to_record(const kiv::devices::Device& device);
kiv::network::ObservationRecord to_record(const kiv::devices::ConfiguredDeviceObservation& observation);

}  // namespace kiv::cli_network
