#pragma once
// The daemon steps of a routed command (the selection, the route to the
// Runner, the stop of the implicit Run) over connections kept between them:
// the steps of one command, and the commands of one process, share one
// channel per daemon. A step still connects and calls as it would on its
// own, and fails with the same texts when its daemon has gone meanwhile.

#include <memory>
#include <string>

#include "kiv/base/result.hpp"
#include "kiv/cli_network/plugin/selected_context.hpp"
#include "kiv/network/selection_entries.hpp"
#include "kiv/reusing_connector.hpp"

namespace kiv::cli_network {

class RoutedSteps {
 public:
  explicit RoutedSteps(kiv::client::ConnectorPtr connector)
      : connections_(std::make_shared<kiv::client::ReusingConnector>(std::move(connector))) {}

  kiv::base::Result<plugin::ResolvedExecutionContext, std::string> resolve(const kiv::context::KivContext& base,
                                                                          const kiv::selection::RootSelection& selection);
  kiv::base::Status<std::string> finish(const plugin::ResolvedExecutionContext& resolved, bool succeeded);
  kiv::base::Result<std::unique_ptr<kiv::network::RoutedRunner>, kiv::network::RouteFailure> route(
      const kiv::network::SelectionContext& context, const std::string& command_id);

 private:
  std::shared_ptr<kiv::client::ReusingConnector> connections_;
};

}  // namespace kiv::cli_network
