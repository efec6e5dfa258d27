// Parsing of a word list against a command tree.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli_internal.hpp"
#include "kiv/base/quote.hpp"

namespace kiv::base::cli {

const Command* Command::find_subcommand(std::string_view word) const {
  for (const auto& sub : subcommands) {
    if (sub.name == word) return &sub.built();
    for (const auto& alias : sub.visible_aliases) {
      if (alias == word) return &sub.built();
    }
    for (const auto& alias : sub.hidden_aliases) {
      if (alias == word) return &sub.built();
    }
  }
  return nullptr;
}

const Command& Command::built() const {
  if (!build) return *this;
  if (!built_) built_ = std::make_shared<const Command>(build());
  return *built_;
}

namespace {

bool looks_negative_number(const std::string& word) {
  if (word.size() < 2 || word[0] != '-') return false;
  char c = word[1];
  if ((c >= '0' && c <= '9') || (c == '.' && word.size() > 2 && word[2] >= '0' && word[2] <= '9')) return true;
  // The non-finite numbers: "-inf", "-infinity", "-nan", in any case.
  std::string rest;
  for (char k : word.substr(1)) rest.push_back(static_cast<char>(k >= 'A' && k <= 'Z' ? k - 'A' + 'a' : k));
  return rest == "inf" || rest == "infinity" || rest == "nan";
}

// Whether the word after an option can be that option's value.
bool can_be_value(const Arg& arg, const std::string& word) {
  if (arg.allow_hyphen_values || word.size() <= 1 || word[0] != '-') return true;
  return arg.allow_negative_numbers && looks_negative_number(word);
}

}  // namespace

class Parser {
 public:
  explicit Parser(const std::vector<std::string>& words) : words_(words) {}

  Result<Matches, ParseOutcome> run(const Command& root) {
    Matches matches;
    CommandView view = make_view(root, nullptr, {});
    if (auto failure = parse_level(view, matches, 1)) return err(std::move(*failure));
    return matches;
  }

 private:
  // A global argument and the matches of the command that declared it.
  struct GlobalArg {
    const Arg* arg;
    Matches* owner;
  };

  const std::vector<std::string>& words_;
  std::vector<GlobalArg> globals_;

  CommandView make_view(const Command& command, const CommandView* parent, const std::vector<GlobalArg>& inherited) {
    CommandView view;
    view.command = &command;
    if (!command.usage_name.empty()) {
      view.usage_name = command.usage_name;
    } else if (parent != nullptr) {
      view.usage_name = parent->usage_name + " " + command.name;
    } else {
      view.usage_name = command.name;
    }
    for (const auto& arg : command.args) view.args.push_back(&arg);
    view.any_long_help = command_has_long_help(command);
    for (const auto& global : inherited) {
      bool shadowed = std::any_of(command.args.begin(), command.args.end(),
                                  [&](const Arg& own) { return own.id == global.arg->id; });
      if (!shadowed) {
        view.args.push_back(global.arg);
        if (!global.arg->long_help.empty()) view.any_long_help = true;
      }
    }
    return view;
  }

  ParseOutcome usage_error(const CommandView& view, const std::string& message) {
    return {OutcomeKind::UsageError, "error: " + message + "\n\nUsage: " + usage_line(view) +
                                         "\n\nFor more information, try '--help'.\n"};
  }

  // An unknown option where a positional value could still go: the word
  // may be a value that starts with '-' ("-3.0%"), which '--' lets through.
  ParseOutcome unexpected_argument(const CommandView& view, const std::string& shown, const std::string& word,
                                   const Arg* next_positional) {
    std::string message = "unexpected argument '" + shown + "' found";
    if (next_positional != nullptr) {
      message += "; to pass '" + lossy_utf8(word) + "' as a value, put '--' before it ('--' ends the options)";
    }
    return usage_error(view, message);
  }

  // Which matches record an argument: its declaring command's for globals.
  Matches& owner_of(const Arg* arg, Matches& local) {
    for (const auto& global : globals_) {
      if (global.arg == arg) return *global.owner;
    }
    return local;
  }

  std::optional<ParseOutcome> store_value(const CommandView& view, const Arg& arg, Matches& matches,
                                          const std::string& value) {
    if (!arg.raw && !is_valid_utf8(value)) {
      return usage_error(view, "invalid UTF-8 was detected in one or more arguments");
    }
    if (!arg.possible_values.empty() &&
        std::find(arg.possible_values.begin(), arg.possible_values.end(), value) == arg.possible_values.end()) {
      std::string joined;
      for (const auto& possible : arg.possible_values) {
        if (!joined.empty()) joined += ", ";
        joined += possible;
      }
      return usage_error(view, "invalid value '" + value + "' for '" + arg_display(arg) +
                                   "'\n  [possible values: " + joined + "]");
    }
    if (arg.check) {
      if (auto reason = arg.check(value)) {
        return usage_error(view, "invalid value '" + value + "' for '" + arg_display(arg) + "': " + *reason);
      }
    }
    auto& entry = owner_of(&arg, matches).entries_[arg.id];
    if (arg.action == ArgAction::Set && entry.explicit_) {
      return usage_error(view, "the argument '" + arg_display(arg) + "' cannot be used multiple times");
    }
    entry.values.push_back(value);
    entry.occurrences++;
    entry.explicit_ = true;
    return std::nullopt;
  }

  std::optional<ParseOutcome> store_switch(const CommandView& view, const Arg& arg, Matches& matches) {
    auto& entry = owner_of(&arg, matches).entries_[arg.id];
    if (arg.action == ArgAction::SetTrue && entry.explicit_) {
      return usage_error(view, "the argument '" + arg_display(arg) + "' cannot be used multiple times");
    }
    entry.occurrences++;
    entry.explicit_ = true;
    return std::nullopt;
  }

  const Arg* find_long(const CommandView& view, std::string_view name) {
    for (const Arg* arg : view.args) {
      if (!arg->long_name.empty() && arg->long_name == name) return arg;
    }
    return nullptr;
  }

  const Arg* find_short(const CommandView& view, char c) {
    for (const Arg* arg : view.args) {
      if (arg->short_name == c) return arg;
    }
    return nullptr;
  }

  std::vector<const Arg*> positionals(const CommandView& view) {
    std::vector<const Arg*> result;
    for (const Arg* arg : view.args) {
      if (arg->is_positional()) result.push_back(arg);
    }
    return result;
  }

  ParseOutcome help_outcome(const CommandView& view, bool long_form) {
    return {OutcomeKind::Help, render_view_help(view, long_form)};
  }

  // `help [COMMAND]...`: the long help of the named command below `view`.
  ParseOutcome help_subcommand(const CommandView& view, std::size_t index) {
    CommandView current = view;
    std::vector<GlobalArg> inherited = globals_;
    // `help help`: the help word answers for itself like any listed command.
    if (index < words_.size() && words_[index] == "help" && view.command->find_subcommand("help") == nullptr) {
      static const Command help_command = [] {
        Command command("help");
        command.about = "Print this message or the help of the given subcommand(s)";
        command.disable_help_flag = true;
        command.arg(Arg::positional("command", "COMMAND").repeated().about("Print help for the subcommand(s)"));
        return command;
      }();
      return help_outcome(make_view(help_command, &current, {}), true);
    }
    for (std::size_t i = index; i < words_.size(); ++i) {
      const Command* sub = current.command->find_subcommand(words_[i]);
      if (sub == nullptr) {
        return usage_error(current, "unrecognized subcommand '" + lossy_utf8(words_[i]) + "'");
      }
      CommandView next = make_view(*sub, &current, inherited);
      current = std::move(next);
    }
    return help_outcome(current, true);
  }

  std::optional<ParseOutcome> parse_level(const CommandView& view, Matches& matches, std::size_t index) {
    const Command& command = *view.command;
    const auto inherited_count = globals_.size();
    for (const auto& arg : command.args) {
      if (arg.global) globals_.push_back({&arg, &matches});
    }
    auto slots = positionals(view);
    std::size_t slot = 0;
    bool options_ended = false;
    bool trailing = false;

    while (index < words_.size()) {
      const std::string& word = words_[index];
      const Arg* next_positional = slot < slots.size() ? slots[slot] : nullptr;

      if (trailing) {
        if (auto failure = store_value(view, *slots[slot], matches, word)) return failure;
        ++index;
        continue;
      }
      if (!options_ended && word == "--") {
        options_ended = true;
        ++index;
        continue;
      }

      bool dashed = !options_ended && word.size() > 1 && word[0] == '-' &&
                    !(next_positional != nullptr && next_positional->allow_negative_numbers &&
                      looks_negative_number(word));
      if (dashed && word.rfind("--", 0) == 0) {
        std::string body = word.substr(2);
        std::optional<std::string> inline_value;
        if (auto eq = body.find('='); eq != std::string::npos) {
          inline_value = body.substr(eq + 1);
          body.resize(eq);
        }
        if (body == "help" && !command.disable_help_flag) return help_outcome(view, true);
        if (body == "version" && !command.version.empty()) {
          return ParseOutcome{OutcomeKind::Version, command.name + " " + command.version + "\n"};
        }
        const Arg* arg = find_long(view, body);
        if (arg == nullptr) {
          if (next_positional != nullptr && next_positional->allow_hyphen_values) {
            dashed = false;  // taken as a positional value below
          } else {
            return unexpected_argument(view, lossy_utf8(word), word, next_positional);
          }
        } else if (arg->takes_value()) {
          std::string value;
          if (inline_value) {
            value = *inline_value;
          } else if (index + 1 < words_.size() && can_be_value(*arg, words_[index + 1])) {
            value = words_[++index];
          } else {
            return usage_error(view, "a value is required for '" + arg_display(*arg) + "' but none was supplied");
          }
          if (auto failure = store_value(view, *arg, matches, value)) return failure;
          ++index;
          continue;
        } else {
          if (inline_value) {
            return usage_error(view, "unexpected value '" + lossy_utf8(*inline_value) + "' for '" +
                                         arg_display(*arg) + "' found; no more were expected");
          }
          if (auto failure = store_switch(view, *arg, matches)) return failure;
          ++index;
          continue;
        }
      } else if (dashed) {
        // A cluster of short flags, the last of which may take a value.
        bool as_positional = false;
        for (std::size_t pos = 1; pos < word.size(); ++pos) {
          char c = word[pos];
          if (c == 'h' && !command.disable_help_flag && find_short(view, 'h') == nullptr) {
            return help_outcome(view, false);
          }
          if (c == 'V' && !command.version.empty() && find_short(view, 'V') == nullptr) {
            return ParseOutcome{OutcomeKind::Version, command.name + " " + command.version + "\n"};
          }
          const Arg* arg = find_short(view, c);
          if (arg == nullptr) {
            if (pos == 1 && next_positional != nullptr && next_positional->allow_hyphen_values) {
              as_positional = true;
              break;
            }
            std::string shown = "-";
            shown += lossy_utf8(std::string(1, c));
            return unexpected_argument(view, shown, word, pos == 1 ? next_positional : nullptr);
          }
          if (arg->takes_value()) {
            std::string value = word.substr(pos + 1);
            if (!value.empty() && value[0] == '=') value.erase(0, 1);
            if (value.empty() && pos + 1 == word.size()) {
              if (index + 1 < words_.size() && can_be_value(*arg, words_[index + 1])) {
                value = words_[++index];
              } else {
                return usage_error(view,
                                   "a value is required for '" + arg_display(*arg) + "' but none was supplied");
              }
            }
            if (auto failure = store_value(view, *arg, matches, value)) return failure;
            break;
          }
          if (auto failure = store_switch(view, *arg, matches)) return failure;
        }
        if (!as_positional) {
          ++index;
          continue;
        }
        dashed = false;
      }

      // A subcommand, an external command or a positional value.
      if (!options_ended && slot == 0 && !matches_any_positional(view, matches)) {
        if (word == "help" && !command.subcommands.empty() && !command.disable_help_subcommand) {
          return help_subcommand(view, index + 1);
        }
        if (const Command* sub = command.find_subcommand(word)) {
          auto child = std::make_shared<Matches>();
          CommandView child_view = make_view(*sub, &view, globals_);
          if (auto failure = parse_level(child_view, *child, index + 1)) return failure;
          matches.subcommand_ = std::make_pair(sub->name, std::move(child));
          return finish_level(view, matches, inherited_count, true);
        }
        if (command.allow_external_subcommands) {
          matches.external_ = std::vector<std::string>(words_.begin() + static_cast<std::ptrdiff_t>(index),
                                                       words_.end());
          return finish_level(view, matches, inherited_count, true);
        }
        if (!command.subcommands.empty() && slots.empty()) {
          return usage_error(view, "unrecognized subcommand '" + lossy_utf8(word) + "'");
        }
      }
      if (next_positional == nullptr) {
        return usage_error(view, "unexpected argument '" + lossy_utf8(word) + "' found");
      }
      if (auto failure = store_value(view, *next_positional, matches, word)) return failure;
      if (next_positional->trailing) {
        trailing = true;
      } else if (next_positional->action != ArgAction::Append) {
        ++slot;
      }
      ++index;
    }
    return finish_level(view, matches, inherited_count, false);
  }

  bool matches_any_positional(const CommandView& view, const Matches& matches) {
    for (const Arg* arg : view.args) {
      if (arg->is_positional() && matches.explicitly(arg->id)) return true;
    }
    return false;
  }

  std::optional<ParseOutcome> finish_level(const CommandView& view, Matches& matches, std::size_t inherited_count,
                                           bool has_subcommand) {
    const Command& command = *view.command;
    if (command.subcommand_required && !has_subcommand) {
      std::string help = render_view_help(view, false);
      globals_.resize(inherited_count);
      return ParseOutcome{OutcomeKind::MissingSubcommand, help};
    }
    if (auto failure = check_relations(view, matches)) return failure;
    for (const auto& arg : command.args) {
      if (arg.default_value && !matches.explicitly(arg.id)) {
        auto& entry = matches.entries_[arg.id];
        if (entry.values.empty()) entry.values.push_back(*arg.default_value);
      }
    }
    globals_.resize(inherited_count);
    return std::nullopt;
  }

  const Arg* find_arg(const CommandView& view, const std::string& id) {
    for (const Arg* arg : view.args) {
      if (arg->id == id) return arg;
    }
    return nullptr;
  }

  bool given(const Arg* arg, Matches& local) { return owner_of(arg, local).explicitly(arg->id); }

  std::optional<ParseOutcome> check_relations(const CommandView& view, Matches& matches) {
    for (const Arg* arg : view.args) {
      if (!given(arg, matches)) continue;
      for (const auto& other_id : arg->conflicts_with) {
        const Arg* other = find_arg(view, other_id);
        if (other != nullptr && given(other, matches)) {
          return usage_error(view, "the argument '" + arg_display(*arg) + "' cannot be used with '" +
                                       arg_display(*other) + "'");
        }
      }
    }
    std::vector<std::string> missing;
    for (const Arg* arg : view.args) {
      if (arg->required && !given(arg, matches)) missing.push_back(arg_display(*arg));
      if (!arg->required_unless_present.empty() && !given(arg, matches)) {
        std::string forms = arg_display(*arg);
        bool any_given = false;
        for (const auto& other_id : arg->required_unless_present) {
          const Arg* other = find_arg(view, other_id);
          if (other == nullptr) continue;
          any_given = any_given || given(other, matches);
          forms += "|" + arg_display(*other);
        }
        if (!any_given) missing.push_back("<" + forms + ">");
      }
    }
    for (const Arg* arg : view.args) {
      if (!given(arg, matches)) continue;
      for (const auto& needed_id : arg->requires_args) {
        const Arg* needed = find_arg(view, needed_id);
        if (needed != nullptr && !given(needed, matches)) {
          auto shown = arg_display(*needed);
          if (std::find(missing.begin(), missing.end(), shown) == missing.end()) missing.push_back(shown);
        }
      }
    }
    if (!missing.empty()) {
      std::string message = "the following required arguments were not provided:";
      for (const auto& item : missing) message += "\n  " + item;
      return usage_error(view, message);
    }
    return std::nullopt;
  }
};

Result<Matches, ParseOutcome> parse(const Command& root, const std::vector<std::string>& words) {
  return Parser(words).run(root);
}

std::string render_help(const Command& root, bool long_form, const std::vector<std::string>& path) {
  CommandView view;
  view.command = &root;
  view.usage_name = root.usage_name.empty() ? root.name : root.usage_name;
  std::vector<const Arg*> globals;
  auto add_level = [&](const Command& command) {
    view.args.clear();
    for (const auto& arg : command.args) view.args.push_back(&arg);
    view.any_long_help = command_has_long_help(command);
    for (const Arg* global : globals) {
      bool shadowed = std::any_of(command.args.begin(), command.args.end(),
                                  [&](const Arg& own) { return own.id == global->id; });
      if (!shadowed) view.args.push_back(global);
    }
    for (const auto& arg : command.args) {
      if (arg.global) globals.push_back(&arg);
    }
  };
  add_level(root);
  for (const auto& name : path) {
    const Command* sub = view.command->find_subcommand(name);
    if (sub == nullptr) break;
    view.usage_name = sub->usage_name.empty() ? view.usage_name + " " + sub->name : sub->usage_name;
    view.command = sub;
    add_level(*sub);
  }
  return render_view_help(view, long_form);
}

}  // namespace kiv::base::cli
