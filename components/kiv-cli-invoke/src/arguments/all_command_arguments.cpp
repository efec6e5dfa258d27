// The argument entries of all invoke commands, in registry order.

#include "arguments/namespace_arguments.hpp"
#include "kiv/cli_invoke/arguments.hpp"

namespace kiv::cli_invoke {

const std::vector<CommandArguments>& all_command_arguments() {
  static const std::vector<CommandArguments> all = [] {
    std::vector<CommandArguments> list;
    for (auto group : {arguments::display_arguments, arguments::screen_arguments, arguments::window_arguments,
                       arguments::input_arguments, arguments::app_arguments, arguments::overlay_arguments,
                       arguments::media_control_arguments, arguments::scan_arguments}) {
      for (auto& entry : group()) list.push_back(entry);
    }
    return list;
  }();
  return all;
}

const CommandArguments* find_command_arguments(std::string_view command_id) {
  for (const auto& entry : all_command_arguments()) {
    if (entry.command_id == command_id) return &entry;
  }
  return nullptr;
}

}  // namespace kiv::cli_invoke
