#include "kiv/cli_invoke/handlers.hpp"

namespace kiv::cli_invoke {

InvokeTask unavailable_handler(InvokeCommandInput input) {
  return InvokeTask::ready(kiv::base::err(
      InvokeFailure::make(FailureCode::Unsupported, input.command_id + " is not available yet in this build")));
}

InvokeHandler handler_for(std::string_view) { return unavailable_handler; }

}  // namespace kiv::cli_invoke
