#pragma once
// The routed keyboard road of input.key, input.keys, input.typeText,
// input.pasteText and input.keyboard.

#include <vector>

#include "kiv/cli_invoke/model.hpp"
#include "kiv/cli_invoke/runner/invoke.hpp"
#include "kiv/driver_common/input.hpp"

namespace kiv::cli_invoke::runner {

// Opens the route itself (its failures are the placement texts, bare), sends
// the decoded actions to the target's recipient in one call and keeps the
// failure codes and keyboard progress the Runner's answer carries.
InvokeOutcome execute_keyboard(const kiv::network::SelectionContext& context, InvokeCommandInput input,
                               std::vector<kiv::driver_common::KeyboardInput> inputs, RunnerRoutes& routes);

}  // namespace kiv::cli_invoke::runner
