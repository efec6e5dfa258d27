#pragma once
// Routed invocations: one invoke command executed by the core Runner of the
// selected Run, through the daemon's Runner proxy. The checks that need no
// daemon run here; the route is opened by the network module; the answers
// go through the in-process commands' output builders.

#include <memory>
#include <string>
#include <string_view>

#include "kiv/base/result.hpp"
#include "kiv/cli_invoke/model.hpp"
#include "kiv/network/selection_entries.hpp"

namespace kiv::cli_invoke::runner {

// Opens the route to the core Runner of the context's Run (the daemon
// client, the Run, the Runner route, in this order).
class RunnerRoutes {
 public:
  virtual ~RunnerRoutes() = default;
  virtual kiv::base::Result<std::unique_ptr<kiv::network::RoutedRunner>, kiv::network::RouteFailure> open(
      const kiv::network::SelectionContext& context, const std::string& command_id) = 0;
};

// Routes through a selection section of the network module.
class SectionRoutes : public RunnerRoutes {
 public:
  explicit SectionRoutes(const kiv::network::SelectionEntries& entries) : entries_(entries) {}
  kiv::base::Result<std::unique_ptr<kiv::network::RoutedRunner>, kiv::network::RouteFailure> open(
      const kiv::network::SelectionContext& context, const std::string& command_id) override;

 private:
  const kiv::network::SelectionEntries& entries_;
};

// Routes through the network module's selection section, loading it first.
RunnerRoutes& module_routes();

// The failure text of a route step: the connection's text bare, the Run's
// as "resolve selected Run failed: {}", the Runner's as "route core Runner
// for {command} failed: {}".
std::string route_failure_text(const kiv::network::RouteFailure& failure, std::string_view command_id);

// Runs `input` on the Run of `context`: the target check, the keyboard
// decoding and policy, the overlay short cut, the route, then the command's
// branch. A command whose branch is not built yet fails `unsupported`.
InvokeOutcome invoke(const kiv::network::SelectionContext& context, InvokeCommandInput input,
                     RunnerRoutes& routes = module_routes());

}  // namespace kiv::cli_invoke::runner
