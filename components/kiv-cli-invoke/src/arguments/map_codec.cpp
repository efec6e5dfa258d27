// Readers and writers of single argument-map values.

#include "arguments/map_codec.hpp"

#include <limits>
#include <optional>

#include "kiv/base/json.hpp"
#include "kiv/base/parse_float.hpp"
#include "kiv/base/parse_int.hpp"

namespace kiv::cli_invoke::arguments {
namespace {

using kiv::base::err;
using kiv::base::Json;

std::string describe(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_unsigned:
      return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case Json::value_t::number_integer:
      return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    case Json::value_t::number_float:
      return "floating point `" + kiv::base::format_json_number(value.get<double>()) + "`";
    case Json::value_t::string: {
      std::string quoted;
      kiv::base::append_json_string(quoted, value.get_ref<const std::string&>());
      return "string " + quoted;
    }
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

}  // namespace

Read<bool> read_flag(std::string_view text) {
  if (text == "true") return true;
  if (text == "false") return false;
  return err(std::string("provided string was not `true` or `false`"));
}

Read<std::uint8_t> read_nonzero_u8(std::string_view text) {
  auto value = kiv::base::parse_unsigned(text, std::numeric_limits<std::uint8_t>::max());
  if (!value) return err(std::move(value).error());
  if (*value == 0) return err(std::string("expected an integer within 1..=255"));
  return static_cast<std::uint8_t>(*value);
}

Read<std::size_t> read_variant(std::string_view text, std::span<const std::string_view> names) {
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == text) return i;
  }
  std::string expected;
  if (names.size() == 1) {
    expected = "`" + std::string(names[0]) + "`";
  } else if (names.size() == 2) {
    expected = "`" + std::string(names[0]) + "` or `" + std::string(names[1]) + "`";
  } else {
    expected = "one of ";
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (i > 0) expected += ", ";
      expected += "`" + std::string(names[i]) + "`";
    }
  }
  return err("unknown variant `" + std::string(text) + "`, expected " + expected);
}

Read<std::vector<std::string>> read_string_list(std::string_view text) {
  auto document = kiv::base::parse_json_strict(text);
  if (!document) return err(document.error().to_string());
  if (!document->is_array()) return err("invalid type: " + describe(*document) + ", expected a sequence");
  std::vector<std::string> items;
  items.reserve(document->size());
  for (const auto& element : *document) {
    if (!element.is_string()) return err("invalid type: " + describe(element) + ", expected a string");
    items.push_back(element.get<std::string>());
  }
  return items;
}

std::string write_float(double value) { return kiv::base::format_json_number(value); }

std::string write_string_list(const std::vector<std::string>& items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ',';
    kiv::base::append_json_string(out, items[i]);
  }
  out += ']';
  return out;
}

kiv::base::cli::ValueCheck float_check() {
  return [](const std::string& value) -> std::optional<std::string> {
    auto parsed = kiv::base::parse_f64(value);
    if (!parsed) return parsed.error();
    return std::nullopt;
  };
}

kiv::base::cli::ValueCheck click_count_check() {
  return [](const std::string& value) -> std::optional<std::string> {
    auto parsed = kiv::base::parse_u64(value);
    if (!parsed) return parsed.error();
    if (*parsed < 1 || *parsed > 255) return value + " is not in 1..=255";
    return std::nullopt;
  };
}

}  // namespace kiv::cli_invoke::arguments
