// Arguments of the app.* commands.

#include "arguments/namespace_arguments.hpp"
#include "arguments/record_codec.hpp"
#include "kiv/cli_invoke/args/app_args.hpp"

namespace kiv::cli_invoke::arguments {

template <>
const RecordDescription<ProbePermissionsArgs>& record_description<ProbePermissionsArgs>() {
  static const RecordDescription<ProbePermissionsArgs> description{{}, "Examples:\n  kiv invoke app.probePermissions"};
  return description;
}

template <>
const RecordDescription<ActivateAppArgs>& record_description<ActivateAppArgs>() {
  static const RecordDescription<ActivateAppArgs> description{{},
                                                "Examples:\n  kiv invoke app.activate --target com.apple.TextEdit"};
  return description;
}

std::vector<CommandArguments> app_arguments() {
  return {
      command_arguments<ProbePermissionsArgs>("app.probePermissions"),
      command_arguments<ActivateAppArgs>("app.activate"),
  };
}

}  // namespace kiv::cli_invoke::arguments
