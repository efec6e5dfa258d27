#pragma once
// One description per argument record (its fields, their command-line form
// and their map keys) drives the command-line definition, the reading from
// parser matches and both directions of the argument map.

#include <any>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "arguments/map_codec.hpp"
#include "kiv/base/cli.hpp"
#include "kiv/base/parse_float.hpp"
#include "kiv/base/parse_int.hpp"
#include "kiv/base/quote.hpp"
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

template <typename T>
struct IsOptional : std::false_type {};
template <typename T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <typename T>
struct Inner {
  using type = T;
};
template <typename T>
struct Inner<std::optional<T>> {
  using type = T;
};

// How a field appears on the command line.
enum class Form { positional, option };

// One field of record R. `id` is the field name (snake_case) and the parser's
// argument id; `key` the argument name (kebab-case), which is the long option
// name of an option.
template <typename R>
struct Field {
  using Member =
      std::variant<double R::*, std::optional<double> R::*, std::string R::*, std::optional<std::string> R::*,
                   bool R::*, std::optional<bool> R::*, std::uint64_t R::*, std::optional<std::uint32_t> R::*,
                   std::optional<std::uint64_t> R::*, std::optional<std::uint8_t> R::*,
                   std::optional<RelativeToArg> R::*, std::optional<InputPolicyArg> R::*,
                   std::optional<WindowClickPolicyArg> R::*, std::filesystem::path R::*,
                   std::vector<std::string> R::*>;

  std::string_view id;
  std::string key;
  Member member;
  Form form = Form::option;
  std::string value_name;
  std::string_view help;
  std::string_view default_value;  // empty: none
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
  return Field<R>{id, kebab_case(id), member, Form::option, std::move(shown), help, default_value};
}

template <typename R, typename T>
Field<R> positional(T R::*member, std::string_view id, std::string_view value_name, std::string_view help) {
  return Field<R>{id, kebab_case(id), member, Form::positional, std::string(value_name), help, {}};
}

template <typename R>
struct RecordDescription {
  std::vector<Field<R>> fields;
  std::string_view examples;
};

// Each record's description; specialised next to the record's namespace.
template <typename R>
const RecordDescription<R>& record_description();

// --- value kinds -------------------------------------------------------------

template <typename T>
Read<T> read_value(std::string_view text) {
  if constexpr (std::is_same_v<T, double>) {
    return kiv::base::parse_f64(text);
  } else if constexpr (std::is_same_v<T, std::string>) {
    return std::string(text);
  } else if constexpr (std::is_same_v<T, std::filesystem::path>) {
    return std::filesystem::path(std::string(text));
  } else if constexpr (std::is_same_v<T, bool>) {
    return read_flag(text);
  } else if constexpr (std::is_same_v<T, std::uint8_t>) {
    return read_nonzero_u8(text);
  } else if constexpr (std::is_same_v<T, std::uint32_t> || std::is_same_v<T, std::uint64_t>) {
    auto value = kiv::base::parse_unsigned(text, std::numeric_limits<T>::max());
    if (!value) return kiv::base::err(std::move(value).error());
    return static_cast<T>(*value);
  } else if constexpr (std::is_enum_v<T>) {
    auto index = read_variant(text, EnumNames<T>::names);
    if (!index) return kiv::base::err(std::move(index).error());
    return static_cast<T>(*index);
  } else {
    static_assert(std::is_same_v<T, std::vector<std::string>>);
    return read_string_list(text);
  }
}

// The map text of a value; nothing for a value that has no entry.
template <typename T>
Read<std::optional<std::string>> write_value(const T& value) {
  using Out = std::optional<std::string>;
  if constexpr (IsOptional<T>::value) {
    if (!value) return Out{};
    return write_value(*value);
  } else if constexpr (std::is_same_v<T, double>) {
    if (!std::isfinite(value)) return Out{};
    return Out{write_float(value)};
  } else if constexpr (std::is_same_v<T, std::string>) {
    return Out{value};
  } else if constexpr (std::is_same_v<T, std::filesystem::path>) {
    if (!kiv::base::is_valid_utf8(value.native())) {
      return kiv::base::err(
          std::string("failed to encode typed invoke arguments: path contains invalid UTF-8 characters"));
    }
    return Out{value.native()};
  } else if constexpr (std::is_same_v<T, bool>) {
    return Out{value ? "true" : "false"};
  } else if constexpr (std::is_integral_v<T>) {
    return Out{std::to_string(static_cast<std::uint64_t>(value))};
  } else if constexpr (std::is_enum_v<T>) {
    return Out{std::string(EnumNames<T>::names[static_cast<std::size_t>(value)])};
  } else {
    static_assert(std::is_same_v<T, std::vector<std::string>>);
    return Out{write_string_list(value)};
  }
}

template <typename R, typename T>
bool required_in_map(const Field<R>& field) {
  return !IsOptional<T>::value && !std::is_same_v<T, bool> && field.default_value.empty();
}

template <typename R, typename T>
cli::Arg cli_arg(const Field<R>& field) {
  using V = typename Inner<T>::type;
  const std::string id(field.id);
  cli::Arg arg;
  if constexpr (std::is_same_v<T, bool>) {
    arg = cli::Arg::flag(id, field.key);
  } else if (field.form == Form::positional) {
    arg = cli::Arg::positional(id, field.value_name);
  } else {
    arg = cli::Arg::option(id, field.key, field.value_name);
  }
  arg.about(std::string(field.help));
  if constexpr (std::is_same_v<V, double>) {
    arg.checked(float_check()).negative_numbers();  // negative coordinates
  } else if constexpr (std::is_same_v<V, bool>) {
    if constexpr (IsOptional<T>::value) arg.one_of({"true", "false"});
  } else if constexpr (std::is_same_v<V, std::uint8_t>) {
    arg.checked(click_count_check());
  } else if constexpr (std::is_same_v<V, std::uint32_t>) {
    arg.checked(cli::u32_value());
  } else if constexpr (std::is_same_v<V, std::uint64_t>) {
    arg.checked(cli::u64_value());
  } else if constexpr (std::is_enum_v<V>) {
    std::vector<std::string> names;
    for (auto name : EnumNames<V>::names) names.emplace_back(name);
    arg.one_of(std::move(names));
  } else if constexpr (std::is_same_v<V, std::filesystem::path>) {
    arg.raw_bytes();
  } else if constexpr (std::is_same_v<V, std::vector<std::string>>) {
    arg.repeated();
  }
  if (!field.default_value.empty()) arg.default_to(std::string(field.default_value));
  if (!IsOptional<T>::value && !std::is_same_v<T, bool> && !std::is_same_v<T, std::vector<std::string>> &&
      field.default_value.empty()) {
    arg.make_required();
  }
  return arg;
}

// --- the four operations -------------------------------------------------------

template <typename R>
void define_record(cli::Command& command) {
  const auto& description = record_description<R>();
  for (const auto& field : description.fields) {
    std::visit(
        [&](auto member) {
          using T = std::remove_reference_t<decltype(std::declval<R&>().*member)>;
          command.arg(cli_arg<R, T>(field));
        },
        field.member);
  }
  if (!description.examples.empty()) command.after_long_help = std::string(description.examples);
}

template <typename R>
kiv::base::Result<std::any, std::string> record_from_matches(const cli::Matches& matches) {
  R record{};
  for (const auto& field : record_description<R>().fields) {
    std::optional<std::string> failure;
    std::visit(
        [&](auto member) {
          using T = std::remove_reference_t<decltype(record.*member)>;
          const std::string id(field.id);
          if constexpr (std::is_same_v<T, bool>) {
            record.*member = matches.flag(id);
          } else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
            record.*member = matches.values(id);
          } else {
            auto text = matches.value(id);
            if (!text) {
              if (!IsOptional<T>::value) failure = "the following required argument was not provided: " + id;
              return;
            }
            auto value = read_value<typename Inner<T>::type>(*text);
            if (!value) {
              failure = std::move(value).error();
              return;
            }
            record.*member = std::move(*value);
          }
        },
        field.member);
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
    std::optional<std::string> failure;
    std::visit(
        [&](auto member) {
          auto text = write_value(record->*member);
          if (!text) {
            failure = std::move(text).error();
          } else if (*text) {
            map.emplace(field.key, std::move(**text));
          }
        },
        field.member);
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
      std::optional<std::string> failure;
      std::visit(
          [&](auto member) {
            using T = std::remove_reference_t<decltype(record.*member)>;
            auto value = read_value<typename Inner<T>::type>(text);
            if (!value) {
              failure = std::move(value).error();
            } else {
              record.*member = std::move(*value);
            }
          },
          field.member);
      // The value's input is named: several inputs can hold a number.
      if (failure) return kiv::base::err(std::string(field.key) + ": " + std::move(*failure));
      seen[i] = true;
    }
  }

  for (std::size_t i = 0; i < description.fields.size(); ++i) {
    const auto& field = description.fields[i];
    bool missing = false;
    std::visit(
        [&](auto member) {
          using T = std::remove_reference_t<decltype(record.*member)>;
          if (!seen[i] && required_in_map<R, T>(field)) missing = true;
          if (!seen[i] && !field.default_value.empty()) {
            if constexpr (!IsOptional<T>::value && !std::is_same_v<T, std::vector<std::string>>) {
              if (auto value = read_value<T>(field.default_value)) record.*member = std::move(*value);
            }
          }
        },
        field.member);
    if (missing) return kiv::base::err("missing field `" + field.key + "`");
  }
  return std::any(std::move(record));
}

template <typename R>
CommandArguments command_arguments(std::string_view command_id) {
  return CommandArguments{command_id, &define_record<R>, &record_from_matches<R>, &encode_record<R>,
                          &decode_record<R>};
}

}  // namespace kiv::cli_invoke::arguments
