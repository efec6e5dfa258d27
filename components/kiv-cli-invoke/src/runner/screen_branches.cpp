#include "branches.hpp"
#include "kiv/cli_invoke/commands/display.hpp"

namespace kiv::cli_invoke::runner {

namespace {

using kiv::base::err;
using kiv::network::RoutedRunner;

InvokeOutcome list_displays(RoutedRunner& runner, InvokeCommandInput&) {
  auto observed = runner.list_displays();
  if (!observed) return err(command_failed(call_failed("DisplayService/ListDisplays", observed.error())));
  auto output = commands::display::list_displays_output(observed.value());
  if (!output) return err(command_failed(std::move(output).error()));
  return std::move(output).value();
}

}  // namespace

BranchTable screen_branches() { return {{"display.list", list_displays}}; }

}  // namespace kiv::cli_invoke::runner
