#include "kiv/base/serde_messages.hpp"

#include "kiv/base/quote.hpp"

namespace kiv::base::serde {

std::string unexpected(const Json& value) {
  if (value.is_null()) return "null";
  if (value.is_boolean()) return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
  if (value.is_number_float()) return "floating point `" + format_json_number(value.get<double>()) + "`";
  if (value.is_number()) return "integer `" + value.dump() + "`";
  if (value.is_string()) return "string " + debug_quote(value.get_ref<const std::string&>());
  if (value.is_array()) return "sequence";
  return "map";
}

std::string invalid_type_described(std::string_view unexpected, std::string_view expected) {
  return "invalid type: " + std::string(unexpected) + ", expected " + std::string(expected);
}

std::string invalid_type(const Json& value, std::string_view expected) {
  return invalid_type_described(unexpected(value), expected);
}

std::string invalid_value_described(std::string_view unexpected, std::string_view expected) {
  return "invalid value: " + std::string(unexpected) + ", expected " + std::string(expected);
}

std::string missing_field(std::string_view field) { return "missing field `" + std::string(field) + "`"; }

std::string duplicate_field(std::string_view field) { return "duplicate field `" + std::string(field) + "`"; }

std::string unknown_field(std::string_view field, const std::vector<std::string_view>& expected) {
  auto quoted = [](std::string_view name) { return "`" + std::string(name) + "`"; };
  std::string message = "unknown field " + quoted(field) + ", ";
  if (expected.empty()) return message + "there are no fields";
  if (expected.size() == 1) return message + "expected " + quoted(expected[0]);
  if (expected.size() == 2) return message + "expected " + quoted(expected[0]) + " or " + quoted(expected[1]);
  message += "expected one of ";
  for (std::size_t k = 0; k < expected.size(); ++k) message += (k > 0 ? ", " : "") + quoted(expected[k]);
  return message;
}

std::string invalid_length(std::size_t length, std::string_view expected) {
  return "invalid length " + std::to_string(length) + ", expected " + std::string(expected);
}

}  // namespace kiv::base::serde
