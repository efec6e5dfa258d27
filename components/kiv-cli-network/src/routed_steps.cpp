#include "kiv/cli_network/routed_steps.hpp"

#include "kiv/cli_network/runner/route.hpp"

namespace kiv::cli_network {

kiv::base::Result<plugin::ResolvedExecutionContext, std::string> RoutedSteps::resolve(
    const kiv::context::KivContext& base, const kiv::selection::RootSelection& selection) {
  return connections_->step([&] { return plugin::resolve_selected_context(connections_, base, selection); });
}

kiv::base::Status<std::string> RoutedSteps::finish(const plugin::ResolvedExecutionContext& resolved, bool succeeded) {
  return connections_->step([&] { return plugin::finish(connections_, resolved, succeeded); });
}

kiv::base::Result<std::unique_ptr<kiv::network::RoutedRunner>, kiv::network::RouteFailure> RoutedSteps::route(
    const kiv::network::SelectionContext& context, const std::string& command_id) {
  return connections_->step([&] { return runner::open_runner_route(connections_, context, command_id); });
}

}  // namespace kiv::cli_network
