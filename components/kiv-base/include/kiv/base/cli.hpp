#pragma once
// Command-line parser: commands with subcommands, options, positionals,
// generated help pages and plain-text usage errors.
//
// Words are byte strings; they need not be valid UTF-8. Option values that are
// declared as text must be UTF-8, paths and external words are taken raw.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kiv/base/result.hpp"

namespace kiv::base::cli {

enum class ArgAction {
  Set,      // takes one value; given at most once
  Append,   // takes one value per occurrence, kept in order
  SetTrue,  // a switch
  Count,    // a switch counted per occurrence (saturates at 255)
};

// Checks a value; answers the reason it is refused, or nothing.
using ValueCheck = std::function<std::optional<std::string>(const std::string& value)>;

struct Arg {
  std::string id;
  char short_name = 0;
  std::string long_name;
  std::string value_name;
  ArgAction action = ArgAction::Set;
  std::string help;
  std::string long_help;  // shown by --help in place of help when set
  bool hidden = false;
  bool global = false;    // accepted by every subcommand below
  bool required = false;
  bool raw = false;       // value may hold bytes that are not UTF-8 (paths, OS strings)
  bool allow_hyphen_values = false;
  bool allow_negative_numbers = false;  // "-5" and "-7.5" are values, other hyphen words are options
  bool trailing = false;  // positional that takes every remaining word
  std::optional<std::string> default_value;
  std::vector<std::string> possible_values;
  ValueCheck check;
  std::vector<std::string> conflicts_with;
  std::vector<std::string> requires_args;
  // Required unless one of these is given (one of several forms of a value).
  std::vector<std::string> required_unless_present;

  // Builders.
  static Arg option(std::string id, std::string long_name, std::string value_name);
  static Arg flag(std::string id, std::string long_name);
  static Arg counter(std::string id, char short_name, std::string long_name);
  static Arg positional(std::string id, std::string value_name);

  Arg& short_(char c) { short_name = c; return *this; }
  Arg& about(std::string text) { help = std::move(text); return *this; }
  Arg& long_about(std::string text) { long_help = std::move(text); return *this; }
  Arg& hide() { hidden = true; return *this; }
  Arg& make_global() { global = true; return *this; }
  Arg& make_required() { required = true; return *this; }
  Arg& raw_bytes() { raw = true; return *this; }
  Arg& hyphen_values() { allow_hyphen_values = true; return *this; }
  Arg& negative_numbers() { allow_negative_numbers = true; return *this; }
  Arg& take_rest() { trailing = true; allow_hyphen_values = true; action = ArgAction::Append; return *this; }
  Arg& repeated() { action = ArgAction::Append; return *this; }
  Arg& default_to(std::string value) { default_value = std::move(value); return *this; }
  Arg& one_of(std::vector<std::string> values) { possible_values = std::move(values); return *this; }
  Arg& checked(ValueCheck c) { check = std::move(c); return *this; }
  Arg& conflicts(std::string other) { conflicts_with.push_back(std::move(other)); return *this; }
  Arg& requires_arg(std::string other) { requires_args.push_back(std::move(other)); return *this; }
  Arg& required_unless(std::string other) { required_unless_present.push_back(std::move(other)); return *this; }

  bool is_positional() const { return short_name == 0 && long_name.empty(); }
  bool takes_value() const { return action == ArgAction::Set || action == ArgAction::Append; }
};

struct Command {
  std::string name;
  std::string usage_name;  // shown in usage lines; defaults to the parent path plus name
  std::string version;     // enables -V/--version when set
  std::string about;
  std::string long_about;
  std::string after_help;       // shown by -h
  std::string after_long_help;  // shown by --help
  std::vector<Arg> args;
  std::vector<Command> subcommands;
  std::vector<std::string> visible_aliases;
  std::vector<std::string> hidden_aliases;
  bool hidden = false;
  bool subcommand_required = false;
  bool allow_external_subcommands = false;
  bool disable_help_flag = false;
  bool disable_help_subcommand = false;

  // Set on a subcommand that lists only its name, aliases, about text and
  // hidden flag: the rest of its definition is built the first time a
  // command line reaches it, so a program with many subcommands builds only
  // the one it runs.
  std::function<Command()> build;

  explicit Command(std::string command_name = {}) : name(std::move(command_name)) {}
  Command& arg(Arg a) { args.push_back(std::move(a)); return *this; }
  Command& subcommand(Command c) { subcommands.push_back(std::move(c)); return *this; }

  // The subcommand named `word` (or one of its aliases), built.
  const Command* find_subcommand(std::string_view word) const;
  // This command, or what `build` makes of it.
  const Command& built() const;

 private:
  mutable std::shared_ptr<const Command> built_;
};

// What the parser saw for one command level.
class Matches {
 public:
  // Given on the command line or defaulted.
  bool contains(const std::string& id) const;
  // Given on the command line (defaults do not count).
  bool explicitly(const std::string& id) const;
  // The value (the last one for repeated arguments), or the default.
  std::optional<std::string> value(const std::string& id) const;
  std::vector<std::string> values(const std::string& id) const;
  bool flag(const std::string& id) const;
  std::uint8_t count(const std::string& id) const;

  // Reads that fail with "the following required argument was not provided: {id}".
  Result<std::string> required_value(const std::string& id) const;

  // The matched subcommand, if any (its canonical name, aliases resolved).
  const std::string* subcommand_name() const { return subcommand_ ? &subcommand_->first : nullptr; }
  const Matches* subcommand_matches() const { return subcommand_ ? subcommand_->second.get() : nullptr; }

  // An external subcommand: the word first, then every later word unparsed.
  const std::optional<std::vector<std::string>>& external() const { return external_; }

 private:
  friend class Parser;
  struct Entry {
    std::vector<std::string> values;
    std::uint32_t occurrences = 0;
    bool explicit_ = false;
  };
  std::map<std::string, Entry> entries_;
  std::optional<std::pair<std::string, std::shared_ptr<Matches>>> subcommand_;
  std::optional<std::vector<std::string>> external_;
};

enum class OutcomeKind {
  Help,               // text goes to standard output, exit 0
  Version,            // text goes to standard output, exit 0
  MissingSubcommand,  // text is the command's short help; shown as an error
  UsageError,         // text is the full rendered error, beginning "error: "
};

struct ParseOutcome {
  OutcomeKind kind;
  std::string text;
};

// Parses words[0] (the program name, ignored) and the words after it.
Result<Matches, ParseOutcome> parse(const Command& root, const std::vector<std::string>& words);

// The help page of `root` or of the subcommand named by `path` below it.
std::string render_help(const Command& root, bool long_form, const std::vector<std::string>& path = {});

// Common value checks.
ValueCheck u16_value();
ValueCheck u32_value();
ValueCheck u64_value(std::uint64_t min = 0);
ValueCheck i64_value();
ValueCheck f64_value();

}  // namespace kiv::base::cli
