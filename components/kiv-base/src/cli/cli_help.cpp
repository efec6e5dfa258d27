// Help pages and usage lines.

#include <algorithm>
#include <string>
#include <vector>

#include "cli_internal.hpp"

namespace kiv::base::cli {
namespace {

struct Row {
  std::string left;
  std::string right;
};

std::string option_left(const Arg& arg) {
  std::string left = "  ";
  if (arg.short_name != 0) {
    left += '-';
    left += arg.short_name;
    if (!arg.long_name.empty()) left += ", ";
  } else {
    left += "    ";
  }
  if (!arg.long_name.empty()) left += "--" + arg.long_name;
  if (arg.takes_value()) left += " <" + value_name_of(arg) + ">";
  if (arg.action == ArgAction::Count) left += "...";
  return left;
}

std::string positional_left(const Arg& arg) { return "  " + positional_display(arg); }

std::string arg_help(const Arg& arg, bool long_form) {
  std::string text = (long_form && !arg.long_help.empty()) ? arg.long_help : arg.help;
  std::vector<std::string> notes;
  if (arg.default_value && !arg.default_value->empty() && arg.takes_value()) {
    notes.push_back("[default: " + *arg.default_value + "]");
  }
  if (!arg.possible_values.empty()) {
    std::string joined;
    for (const auto& value : arg.possible_values) {
      if (!joined.empty()) joined += ", ";
      joined += value;
    }
    notes.push_back("[possible values: " + joined + "]");
  }
  for (const auto& note : notes) {
    if (!text.empty()) text += ' ';
    text += note;
  }
  return text;
}

bool has_long_help(const Command& command) {
  if (!command.long_about.empty() || !command.after_long_help.empty()) return true;
  return std::any_of(command.args.begin(), command.args.end(),
                     [](const Arg& arg) { return !arg.hidden && !arg.long_help.empty(); });
}

void append_section(std::string& out, const std::string& title, const std::vector<Row>& rows,
                    std::size_t width) {
  if (rows.empty()) return;
  out += "\n\n" + title + ":";
  for (const auto& row : rows) {
    out += "\n" + row.left;
    if (!row.right.empty()) {
      out += std::string(width - row.left.size() + 2, ' ');
      // Continuation lines of a multi-line help text line up under its first line.
      std::string indent(width + 2, ' ');
      for (char c : row.right) {
        out += c;
        if (c == '\n') out += indent;
      }
    }
  }
}

}  // namespace

std::string value_name_of(const Arg& arg) {
  if (!arg.value_name.empty()) return arg.value_name;
  std::string upper;
  for (char c : arg.id) upper += (c == '-' ? '_' : static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
  return upper;
}

std::string positional_display(const Arg& arg) {
  std::string text = "<" + value_name_of(arg) + ">";
  if (!arg.required) text = "[" + value_name_of(arg) + "]";
  if (arg.action == ArgAction::Append) text += "...";
  return text;
}

std::string arg_display(const Arg& arg) {
  if (arg.is_positional()) return positional_display(arg);
  std::string text = arg.long_name.empty() ? std::string("-") + arg.short_name : "--" + arg.long_name;
  if (arg.takes_value()) text += " <" + value_name_of(arg) + ">";
  if (arg.action == ArgAction::Count && !arg.long_name.empty()) text += "...";
  return text;
}

std::string usage_line(const CommandView& view) {
  const Command& command = *view.command;
  std::string usage = view.usage_name;
  bool any_option = !command.disable_help_flag || !command.version.empty();
  for (const Arg* arg : view.args) {
    if (!arg->is_positional() && !arg->hidden && !arg->required) any_option = true;
  }
  if (any_option) usage += " [OPTIONS]";
  for (const Arg* arg : view.args) {
    if (!arg->is_positional() && arg->required) usage += " " + arg_display(*arg);
  }
  for (const Arg* arg : view.args) {
    if (arg->is_positional() && !arg->hidden) usage += " " + positional_display(*arg);
  }
  if (!command.subcommands.empty() || command.allow_external_subcommands) {
    usage += command.subcommand_required ? " <COMMAND>" : " [COMMAND]";
  }
  return usage;
}

std::string render_view_help(const CommandView& view, bool long_form) {
  const Command& command = *view.command;
  std::string about = command.about;
  if (long_form && !command.long_about.empty()) about = command.long_about;
  std::string after = command.after_help;
  if (long_form && !command.after_long_help.empty()) after = command.after_long_help;

  std::vector<Row> commands;
  for (const auto& sub : command.subcommands) {
    if (sub.hidden) continue;
    std::string right = sub.about;
    if (!sub.visible_aliases.empty()) {
      std::string aliases;
      for (const auto& alias : sub.visible_aliases) {
        if (!aliases.empty()) aliases += ", ";
        aliases += alias;
      }
      right += (right.empty() ? "" : " ") + std::string("[aliases: ") + aliases + "]";
    }
    commands.push_back({"  " + sub.name, right});
  }
  if (!commands.empty() && !command.disable_help_subcommand) {
    commands.push_back({"  help", "Print this message or the help of the given subcommand(s)"});
  }

  std::vector<Row> positionals;
  std::vector<Row> options;
  for (const Arg* arg : view.args) {
    if (arg->hidden) continue;
    if (arg->is_positional()) {
      positionals.push_back({positional_left(*arg), arg_help(*arg, long_form)});
    } else {
      options.push_back({option_left(*arg), arg_help(*arg, long_form)});
    }
  }
  if (!command.disable_help_flag) {
    std::string help = "Print help";
    if (view.any_long_help) help += long_form ? " (see a summary with '-h')" : " (see more with '--help')";
    options.push_back({"  -h, --help", help});
  }
  if (!command.version.empty()) options.push_back({"  -V, --version", "Print version"});

  std::size_t width = 0;
  for (const auto* rows : {&commands, &positionals, &options}) {
    for (const auto& row : *rows) width = std::max(width, row.left.size());
  }

  std::string out;
  if (!about.empty()) out += about + "\n\n";
  out += "Usage: " + usage_line(view);
  append_section(out, "Commands", commands, width);
  append_section(out, "Arguments", positionals, width);
  append_section(out, "Options", options, width);
  if (!after.empty()) out += "\n\n" + after;
  out += "\n";
  return out;
}

bool command_has_long_help(const Command& command) { return has_long_help(command); }

}  // namespace kiv::base::cli
