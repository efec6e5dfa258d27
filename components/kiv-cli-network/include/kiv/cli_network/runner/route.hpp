#pragma once
// The route of a routed invoke command: the daemon client of the context,
// its Run, then the Run's core Runner.

#include <memory>
#include <string>

#include "kiv/base/result.hpp"
#include "kiv/connector.hpp"
#include "kiv/network/selection_entries.hpp"

namespace kiv::cli_network::runner {

// Fails at the first step that fails, with the placement error's bare text.
kiv::base::Result<std::unique_ptr<kiv::network::RoutedRunner>, kiv::network::RouteFailure> open_runner_route(
    const kiv::client::ConnectorPtr& connector, const kiv::network::SelectionContext& context,
    const std::string& command_id);

}  // namespace kiv::cli_network::runner
