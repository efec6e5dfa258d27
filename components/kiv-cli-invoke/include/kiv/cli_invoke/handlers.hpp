#pragma once
// The command bodies by command identifier.

#include <string_view>

#include "kiv/cli_invoke/model.hpp"

namespace kiv::cli_invoke {

// The handler registered for `id`; commands whose subsystem is not built
// yet get `unavailable_handler`.
InvokeHandler handler_for(std::string_view id);

// Fails with `unsupported`: "{id} is not available yet in this build".
InvokeTask unavailable_handler(InvokeCommandInput input);

}  // namespace kiv::cli_invoke
