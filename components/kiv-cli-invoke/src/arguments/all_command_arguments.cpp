// The argument entries of all invoke commands, in registry order. A lookup
// builds only the entries of the command's own namespace.

#include <array>

#include "arguments/namespace_arguments.hpp"
#include "kiv/base/made_once.hpp"
#include "kiv/cli_invoke/arguments.hpp"

namespace kiv::cli_invoke {

namespace {

struct Namespace {
  std::string_view prefix;  // the command ids' text before the dot
  std::vector<CommandArguments> (*entries)();
};

constexpr std::array kNamespaces{
    Namespace{"display", arguments::display_arguments},   Namespace{"screen", arguments::screen_arguments},
    Namespace{"window", arguments::window_arguments},     Namespace{"input", arguments::input_arguments},
    Namespace{"app", arguments::app_arguments},           Namespace{"overlay", arguments::overlay_arguments},
    Namespace{"mediaControl", arguments::media_control_arguments}, Namespace{"scan", arguments::scan_arguments},
};

const std::vector<CommandArguments>& namespace_entries(std::size_t index) {
  static std::array<kiv::base::MadeOnce, kNamespaces.size()> built;
  static std::array<std::vector<CommandArguments>, kNamespaces.size()> entries;
  built[index].call([index] { entries[index] = kNamespaces[index].entries(); });
  return entries[index];
}

}  // namespace

const std::vector<CommandArguments>& all_command_arguments() {
  static const std::vector<CommandArguments> all = [] {
    std::vector<CommandArguments> list;
    for (std::size_t i = 0; i < kNamespaces.size(); ++i) {
      const auto& entries = namespace_entries(i);
      list.insert(list.end(), entries.begin(), entries.end());
    }
    return list;
  }();
  return all;
}

const CommandArguments* find_command_arguments(std::string_view command_id) {
  const std::string_view prefix = command_id.substr(0, command_id.find('.'));
  for (std::size_t i = 0; i < kNamespaces.size(); ++i) {
    if (kNamespaces[i].prefix != prefix) continue;
    for (const auto& entry : namespace_entries(i)) {
      if (entry.command_id == command_id) return &entry;
    }
  }
  return nullptr;
}

}  // namespace kiv::cli_invoke
