#pragma once
// Shared between the parser and the help renderer.

#include <string>
#include <vector>

#include "kiv/base/cli.hpp"

namespace kiv::base::cli {

// One command level as the parser sees it: its own arguments plus the global
// arguments of the commands above it.
struct CommandView {
  const Command* command = nullptr;
  std::string usage_name;
  std::vector<const Arg*> args;
  bool any_long_help = false;
};

std::string value_name_of(const Arg& arg);
std::string positional_display(const Arg& arg);
std::string arg_display(const Arg& arg);
std::string usage_line(const CommandView& view);
std::string render_view_help(const CommandView& view, bool long_form);
bool command_has_long_help(const Command& command);

}  // namespace kiv::base::cli
