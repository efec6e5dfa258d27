// The operations of one record field, by its member's type: compiled once
// here instead of once for every record.

#include <cmath>
#include <limits>
#include <type_traits>

#include "arguments/record_codec.hpp"
#include "kiv/base/parse_float.hpp"
#include "kiv/base/parse_int.hpp"
#include "kiv/base/quote.hpp"

namespace kiv::cli_invoke::arguments {
namespace {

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

}  // namespace

template <typename T>
cli::Arg field_argument(const FieldInfo& field) {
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

template <typename T>
std::optional<std::string> field_from_matches(T& slot, const FieldInfo& field, const cli::Matches& matches) {
  const std::string id(field.id);
  if constexpr (std::is_same_v<T, bool>) {
    slot = matches.flag(id);
  } else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
    slot = matches.values(id);
  } else {
    auto text = matches.value(id);
    if (!text) {
      if (!IsOptional<T>::value) return "the following required argument was not provided: " + id;
      return std::nullopt;
    }
    auto value = read_value<typename Inner<T>::type>(*text);
    if (!value) return std::move(value).error();
    slot = std::move(*value);
  }
  return std::nullopt;
}

template <typename T>
std::optional<std::string> field_to_map(const T& value, const FieldInfo& field, ArgumentMap& map) {
  auto text = write_value(value);
  if (!text) return std::move(text).error();
  if (*text) map.emplace(field.key, std::move(**text));
  return std::nullopt;
}

template <typename T>
std::optional<std::string> field_from_text(T& slot, std::string_view text) {
  auto value = read_value<typename Inner<T>::type>(text);
  if (!value) return std::move(value).error();
  slot = std::move(*value);
  return std::nullopt;
}

template <typename T>
bool field_left_out(T& slot, const FieldInfo& field) {
  if (field.default_value.empty()) return IsOptional<T>::value || std::is_same_v<T, bool>;
  if constexpr (!IsOptional<T>::value && !std::is_same_v<T, std::vector<std::string>>) {
    if (auto value = read_value<T>(field.default_value)) slot = std::move(*value);
  }
  return true;
}

// The member types of Field::Member.
#define KIV_FIELD_OPERATIONS(T)                                                                         \
  template cli::Arg field_argument<T>(const FieldInfo&);                                                \
  template std::optional<std::string> field_from_matches<T>(T&, const FieldInfo&, const cli::Matches&); \
  template std::optional<std::string> field_to_map<T>(const T&, const FieldInfo&, ArgumentMap&);        \
  template std::optional<std::string> field_from_text<T>(T&, std::string_view);                         \
  template bool field_left_out<T>(T&, const FieldInfo&);

KIV_FIELD_OPERATIONS(double)
KIV_FIELD_OPERATIONS(std::optional<double>)
KIV_FIELD_OPERATIONS(std::string)
KIV_FIELD_OPERATIONS(std::optional<std::string>)
KIV_FIELD_OPERATIONS(bool)
KIV_FIELD_OPERATIONS(std::optional<bool>)
KIV_FIELD_OPERATIONS(std::uint64_t)
KIV_FIELD_OPERATIONS(std::optional<std::uint32_t>)
KIV_FIELD_OPERATIONS(std::optional<std::uint64_t>)
KIV_FIELD_OPERATIONS(std::optional<std::uint8_t>)
KIV_FIELD_OPERATIONS(std::optional<RelativeToArg>)
KIV_FIELD_OPERATIONS(std::optional<InputPolicyArg>)
KIV_FIELD_OPERATIONS(std::optional<WindowClickPolicyArg>)
KIV_FIELD_OPERATIONS(std::filesystem::path)
KIV_FIELD_OPERATIONS(std::vector<std::string>)

}  // namespace kiv::cli_invoke::arguments
