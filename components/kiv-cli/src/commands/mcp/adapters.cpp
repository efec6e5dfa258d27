// One typed adapter per registry command: the tool's flat inputs become the
// command's argument map, and the command's JSON result the tool's result.

#include <utility>

#include "kiv/cli/commands/mcp/frontend.hpp"

namespace kiv::cli::commands::mcp::frontend {

namespace ci = kiv::cli_invoke;

McpInvokeAdapter McpInvokeAdapter::typed(std::string id, AdapterFunction function) {
  return McpInvokeAdapter{std::move(id), std::make_shared<const AdapterFunction>(std::move(function))};
}

AdapterOutcome McpInvokeAdapter::invoke(McpInvokeInput input) const {
  if (auto checked = input.cancellation.check(); !checked) {
    return kiv::base::err(
        ci::InvokeFailure::make(ci::FailureCode::CommandFailed, std::string(checked.error().to_string())));
  }
  return (*function)(std::move(input));
}

McpInvokeAdapter command_adapter(const ci::InvokeCommand& command) {
  return McpInvokeAdapter::typed(std::string(command.id), [command](McpInvokeInput input) -> AdapterOutcome {
    // Overlay presentations around actions are never drawn for MCP calls;
    // the overlay commands themselves keep the client's value.
    if (command.command_namespace != ci::CommandNamespace::Overlay) input.inputs["overlay"] = "false";
    ci::InvokeCommandInput command_input;
    command_input.target = std::move(input.target);
    command_input.command_id = std::string(command.id);
    command_input.cancellation = std::move(input.cancellation);
    command_input.args = std::move(input.inputs);
    command_input.dry_run = input.dry_run;
    ci::InvokeOutcome outcome = command.invoke(std::move(command_input)).run();
    if (!outcome) return kiv::base::err(std::move(outcome).error());
    std::optional<kiv::base::Json> value = std::move(outcome.value().value);
    return value ? std::move(*value) : kiv::base::Json(nullptr);
  });
}

std::vector<McpInvokeAdapter> core_invoke_adapters() {
  const ci::InvokeRegistry registry = ci::default_registry();
  std::vector<McpInvokeAdapter> adapters;
  adapters.reserve(registry.commands.size());
  for (const auto& command : registry.commands) adapters.push_back(command_adapter(command));
  return adapters;
}

}  // namespace kiv::cli::commands::mcp::frontend
