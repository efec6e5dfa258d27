#include "kiv/cli_network/runner/route.hpp"

#include "kiv/cli_network/call_time.hpp"
#include "kiv/cli_network/selection_records.hpp"
#include "kiv/run_client.hpp"
#include "placed_runner.hpp"

namespace kiv::cli_network::runner {

namespace {

using kiv::base::err;
using kiv::network::RouteFailure;

}  // namespace

kiv::base::Result<std::unique_ptr<kiv::network::RoutedRunner>, RouteFailure> open_runner_route(
    const kiv::client::ConnectorPtr& connector, const kiv::network::SelectionContext& context, const std::string&) {
  auto client = kiv::client::Client::from_context(connector, to_context(context), call_deadline());
  if (!client) return err(RouteFailure{RouteFailure::Step::connect, client.error().to_string()});
  auto run = client->run(kiv::client::RunOptions{});
  if (!run) return err(RouteFailure{RouteFailure::Step::run, run.error().to_string()});
  auto handle = run->runner(kiv::client::RunnerOptions{});
  if (!handle) return err(RouteFailure{RouteFailure::Step::runner, handle.error().to_string()});
  return std::unique_ptr<kiv::network::RoutedRunner>(std::make_unique<PlacedRunner>(std::move(handle).value()));
}

}  // namespace kiv::cli_network::runner
