// Arguments of the display.* commands.

#include "arguments/namespace_arguments.hpp"
#include "arguments/record_codec.hpp"
#include "kiv/cli_invoke/args/display_args.hpp"

namespace kiv::cli_invoke::arguments {

template <>
const RecordDescription<CaptureDisplayArgs>& record_description<CaptureDisplayArgs>() {
  static const RecordDescription<CaptureDisplayArgs> description{{}, "Examples:\n  kiv invoke display.capture"};
  return description;
}

template <>
const RecordDescription<ListDisplaysArgs>& record_description<ListDisplaysArgs>() {
  static const RecordDescription<ListDisplaysArgs> description{{}, "Examples:\n  kiv invoke display.list --json"};
  return description;
}

std::vector<CommandArguments> display_arguments() {
  return {
      command_arguments<CaptureDisplayArgs>("display.capture"),
      command_arguments<ListDisplaysArgs>("display.list"),
  };
}

}  // namespace kiv::cli_invoke::arguments
