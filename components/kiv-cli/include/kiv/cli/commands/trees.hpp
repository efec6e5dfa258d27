#pragma once
// Command-line trees of the root command families, with their own texts.
// The root sets each family's one-line help text when it registers it.

#include "kiv/base/cli.hpp"

namespace kiv::cli::commands {

kiv::base::cli::Command doctor_command();
kiv::base::cli::Command invoke_command();
kiv::base::cli::Command api_server_command();
kiv::base::cli::Command serve_command();
kiv::base::cli::Command devices_command();
kiv::base::cli::Command runner_command();
kiv::base::cli::Command run_command();
kiv::base::cli::Command mcp_command();
kiv::base::cli::Command plugin_command();

}  // namespace kiv::cli::commands
