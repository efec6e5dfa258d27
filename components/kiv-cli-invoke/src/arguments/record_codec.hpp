#pragma once
// One description per argument record (its fields, their command-line form
// and their map keys) drives the command-line definition, the reading from
// parser matches and both directions of the argument map.

#include <any>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "arguments/map_codec.hpp"
#include "kiv/base/cli.hpp"
#include "kiv/cli_invoke/args/input_args.hpp"
#include "kiv/cli_invoke/args/window_args.hpp"
#include "kiv/cli_invoke/arguments.hpp"

namespace kiv::cli_invoke::arguments {

namespace cli = kiv::base::cli;

// Variant names of the enumerations, in declaration order.
inline constexpr std::string_view kRelativeToNames[] = {"screen", "window", "display"};
inline constexpr std::string_view kPolicyNames[] = {"background-only", "background-preferred",
                                                    "foreground-preferred"};

template <typename E>
struct EnumNames;
template <>
struct EnumNames<RelativeToArg> {
  static constexpr std::span<const std::string_view> names{kRelativeToNames};
};
template <>
struct EnumNames<InputPolicyArg> {
  static constexpr std::span<const std::string_view> names{kPolicyNames};
};
template <>
struct EnumNames<WindowClickPolicyArg> {
  static constexpr std::span<const std::string_view> names{kPolicyNames};
};

// How a field appears on the command line.
enum class Form { positional, option };

// What a field is besides its member. `id` is the field name (snake_case)
// and the parser's argument id; `key` the argument name (kebab-case), which is
// the long option name of an option.
struct FieldInfo {
  std::string_view id;
  std::string key;
  Form form = Form::option;
  std::string value_name;
  std::string_view help;
  std::string_view default_value;  // empty: none
};

// One field of record R. Each member type has its operations compiled once
// in field_values.cpp; a type added here is added there.
template <typename R>
struct Field : FieldInfo {
  using Member =
      std::variant<double R::*, std::optional<double> R::*, std::string R::*, std::optional<std::string> R::*,
                   bool R::*, std::optional<bool> R::*, std::uint64_t R::*, std::optional<std::uint32_t> R::*,
                   std::optional<std::uint64_t> R::*, std::optional<std::uint8_t> R::*,
                   std::optional<RelativeToArg> R::*, std::optional<InputPolicyArg> R::*,
                   std::optional<WindowClickPolicyArg> R::*, std::filesystem::path R::*,
                   std::vector<std::string> R::*>;

  Member member;
};

inline std::string kebab_case(std::string_view id) {
  std::string out(id);
  for (char& c : out) {
    if (c == '_') c = '-';
  }
  return out;
}

inline std::string upper_snake_case(std::string_view id) {
  std::string out(id);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// An option --<kebab id>; its value name defaults to the upper-case id.
template <typename R, typename T>
Field<R> option(T R::*member, std::string_view id, std::string_view help = {}, std::string_view value_name = {},
                std::string_view default_value = {}) {
  std::string shown = value_name.empty() ? upper_snake_case(id) : std::string(value_name);
  return Field<R>{{id, kebab_case(id), Form::option, std::move(shown), help, default_value}, member};
}

template <typename R, typename T>
Field<R> positional(T R::*member, std::string_view id, std::string_view value_name, std::string_view help) {
  return Field<R>{{id, kebab_case(id), Form::positional, std::string(value_name), help, {}}, member};
}

template <typename R>
struct RecordDescription {
  std::vector<Field<R>> fields;
  std::string_view examples;
};

// Each record's description; specialised next to the record's namespace.
template <typename R>
const RecordDescription<R>& record_description();

// --- one field, by its member's type (defined in field_values.cpp) -----------

// The field's command-line argument.
template <typename T>
cli::Arg field_argument(const FieldInfo& field);
// Sets `slot` from the parser's matches; a failure's message otherwise.
template <typename T>
std::optional<std::string> field_from_matches(T& slot, const FieldInfo& field, const cli::Matches& matches);
// Adds the value's map entry, if it has one; a failure's message otherwise.
template <typename T>
std::optional<std::string> field_to_map(const T& value, const FieldInfo& field, ArgumentMap& map);
// Sets `slot` from a map value; a failure's message otherwise.
template <typename T>
std::optional<std::string> field_from_text(T& slot, std::string_view text);
// For a field the map left out: sets its default; false when it is required.
template <typename T>
bool field_left_out(T& slot, const FieldInfo& field);

// Calls `operation(record.*member)` on the field's member.
template <typename R, typename Record, typename Operation>
decltype(auto) on_member(const Field<R>& field, Record& record, Operation&& operation) {
  return std::visit(
      [&](auto member) -> decltype(auto) { return operation(record.*member); },
      field.member);
}

// --- the four operations -------------------------------------------------------

template <typename R>
void define_record(cli::Command& command) {
  const auto& description = record_description<R>();
  for (const auto& field : description.fields) {
    std::visit(
        [&](auto member) {
          using T = std::remove_reference_t<decltype(std::declval<R&>().*member)>;
          command.arg(field_argument<T>(field));
        },
        field.member);
  }
  if (!description.examples.empty()) command.after_long_help = std::string(description.examples);
}

template <typename R>
kiv::base::Result<std::any, std::string> record_from_matches(const cli::Matches& matches) {
  R record{};
  for (const auto& field : record_description<R>().fields) {
    auto failure = on_member(field, record, [&](auto& slot) { return field_from_matches(slot, field, matches); });
    if (failure) return kiv::base::err(std::move(*failure));
  }
  return std::any(std::move(record));
}

template <typename R>
kiv::base::Result<ArgumentMap, std::string> encode_record(const std::any& holder) {
  const R* record = std::any_cast<R>(&holder);
  if (record == nullptr) return kiv::base::err(std::string("typed invoke arguments must serialize as an object"));
  ArgumentMap map;
  for (const auto& field : record_description<R>().fields) {
    auto failure = on_member(field, *record, [&](const auto& value) { return field_to_map(value, field, map); });
    if (failure) return kiv::base::err(std::move(*failure));
  }
  return map;
}

template <typename R>
kiv::base::Result<std::any, std::string> decode_record(const ArgumentMap& source) {
  const auto& description = record_description<R>();
  ArgumentMap map = source;

  // A field's snake_case identifier stands for its long option name.
  cli::Command scratch("invoke-command");
  define_record<R>(scratch);
  for (const auto& arg : scratch.args) {
    if (arg.long_name.empty() || map.count(arg.long_name) != 0) continue;
    if (auto alias = map.find(arg.id); alias != map.end()) map.emplace(arg.long_name, alias->second);
  }

  R record{};
  std::vector<bool> seen(description.fields.size(), false);
  for (const auto& entry : map) {
    const std::string& text = entry.second;
    for (std::size_t i = 0; i < description.fields.size(); ++i) {
      const auto& field = description.fields[i];
      if (field.key != entry.first) continue;
      auto failure = on_member(field, record, [&](auto& slot) { return field_from_text(slot, text); });
      // The value's input is named: several inputs can hold a number.
      if (failure) return kiv::base::err(std::string(field.key) + ": " + std::move(*failure));
      seen[i] = true;
    }
  }

  for (std::size_t i = 0; i < description.fields.size(); ++i) {
    const auto& field = description.fields[i];
    if (seen[i]) continue;
    if (!on_member(field, record, [&](auto& slot) { return field_left_out(slot, field); })) {
      return kiv::base::err("missing field `" + field.key + "`");
    }
  }
  return std::any(std::move(record));
}

template <typename R>
CommandArguments command_arguments(std::string_view command_id) {
  return CommandArguments{command_id, &define_record<R>, &record_from_matches<R>, &encode_record<R>,
                          &decode_record<R>};
}

}  // namespace kiv::cli_invoke::arguments
