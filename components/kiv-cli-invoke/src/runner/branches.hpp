#pragma once
// The routed executor's dispatch table, assembled from the adapters of the
// display, screen and window commands and those of the input, overlay and
// macOS commands. An adapter answers the output or its own failure.

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "kiv/cli_invoke/model.hpp"
#include "kiv/network/selection_entries.hpp"

namespace kiv::cli_invoke::runner {

using Branch = std::function<InvokeOutcome(kiv::network::RoutedRunner&, InvokeCommandInput&)>;
using BranchTable = std::map<std::string_view, Branch>;

BranchTable screen_branches();
BranchTable input_branches();

// A `command_failed` failure.
InvokeFailure command_failed(std::string message);
// "{rpc} failed: {}" with the capability error's text.
std::string call_failed(std::string_view rpc, const kiv::network::RunnerCallError& error);

// The window the Runner answers for the window this road found, marked main
// as the road found it: the Runner looks a window up again by its reference
// alone, and that lookup marks no window main.
kiv::driver_common::Window as_found(kiv::driver_common::Window answered, const kiv::driver_common::Window& found);

}  // namespace kiv::cli_invoke::runner
