#pragma once
// Typed argument records read from the parser's matches.

#include <optional>
#include <string>
#include <vector>

#include "kiv/base/cli.hpp"

namespace kiv::cli::commands {

namespace doctor {
struct DoctorArgs {
  bool json = false;
  static DoctorArgs from_matches(const kiv::base::cli::Matches& matches);
};
}  // namespace doctor

namespace invoke {
struct InvokeArgs {
  std::vector<std::string> arguments;
  static InvokeArgs from_matches(const kiv::base::cli::Matches& matches);
};
}  // namespace invoke

namespace devices {
struct DeviceListArgs {
  std::optional<std::string> endpoint;
  bool json = false;
  static DeviceListArgs from_matches(const kiv::base::cli::Matches& matches);
};

struct DeviceGetArgs {
  std::string device_id;
  std::optional<std::string> endpoint;
  bool json = false;
  static kiv::base::Result<DeviceGetArgs> from_matches(const kiv::base::cli::Matches& matches);
};
}  // namespace devices

namespace mcp {
enum class McpCommand { Serve };
struct McpArgs {
  McpCommand command = McpCommand::Serve;
  static kiv::base::Result<McpArgs> from_matches(const kiv::base::cli::Matches& matches);
};
}  // namespace mcp

}  // namespace kiv::cli::commands
