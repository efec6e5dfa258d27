#include "bridge_json_fields.hpp"

#include <array>
#include <limits>

namespace kiv::bridge_json {

namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int base64_digit(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

bool integral_in(const Json& value, long double low, long double high) {
  if (value.is_number_unsigned()) return static_cast<long double>(value.get<std::uint64_t>()) <= high;
  if (value.is_number_integer()) {
    auto v = static_cast<long double>(value.get<std::int64_t>());
    return v >= low && v <= high;
  }
  return false;
}

template <typename T>
bool read_integer(const Json& value, T& out) {
  if (!integral_in(value, static_cast<long double>(std::numeric_limits<T>::min()),
                   static_cast<long double>(std::numeric_limits<T>::max())))
    return false;
  out = value.is_number_unsigned() ? static_cast<T>(value.get<std::uint64_t>())
                                   : static_cast<T>(value.get<std::int64_t>());
  return true;
}

bool read_element(const Json& value, std::int32_t& out) { return read_integer(value, out); }
bool read_element(const Json& value, std::int64_t& out) { return read_integer(value, out); }
bool read_element(const Json& value, double& out) {
  if (!value.is_number()) return false;
  out = value.get<double>();
  return true;
}
bool read_element(const Json& value, std::string& out) {
  if (!value.is_string()) return false;
  out = value.get<std::string>();
  return true;
}

}  // namespace

std::string base64_encode(std::span<const std::uint8_t> bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    std::uint32_t n = (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
    for (int shift : {18, 12, 6, 0}) out += kAlphabet[(n >> shift) & 63];
  }
  std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    std::uint32_t n = std::uint32_t{bytes[i]} << 16;
    if (rest == 2) n |= std::uint32_t{bytes[i + 1]} << 8;
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += rest == 2 ? kAlphabet[(n >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    std::array<int, 4> digits{};
    int padding = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      char c = text[i + k];
      if (c == '=' && last && k >= 2) {
        ++padding;
        digits[k] = 0;
        continue;
      }
      if (padding > 0) return std::nullopt;  // data after padding
      digits[k] = base64_digit(c);
      if (digits[k] < 0) return std::nullopt;
    }
    std::uint32_t n = (static_cast<std::uint32_t>(digits[0]) << 18) | (static_cast<std::uint32_t>(digits[1]) << 12) |
                      (static_cast<std::uint32_t>(digits[2]) << 6) | static_cast<std::uint32_t>(digits[3]);
    out.push_back(static_cast<std::uint8_t>(n >> 16));
    if (padding < 2) out.push_back(static_cast<std::uint8_t>(n >> 8));
    if (padding < 1) out.push_back(static_cast<std::uint8_t>(n));
  }
  return out;
}

const Json* FieldReader::field(std::string_view name) {
  if (problem_) return nullptr;
  read_names_.emplace(name);
  auto found = object_.find(std::string(name));
  if (found == object_.end()) {
    problem_ = "missing field \"" + std::string(name) + "\"";
    return nullptr;
  }
  return &*found;
}

void FieldReader::wrong_type(std::string_view name, std::string_view expected) {
  problem_ = "field \"" + std::string(name) + "\" must be " + std::string(expected);
}

void FieldReader::read(std::string_view name, std::int32_t& out) {
  if (auto* value = field(name); value && !read_integer(*value, out)) wrong_type(name, "a 32-bit signed integer");
}

void FieldReader::read(std::string_view name, std::int64_t& out) {
  if (auto* value = field(name); value && !read_integer(*value, out)) wrong_type(name, "a 64-bit signed integer");
}

void FieldReader::read(std::string_view name, std::uint64_t& out) {
  if (auto* value = field(name); value && !read_integer(*value, out)) wrong_type(name, "a 64-bit unsigned integer");
}

void FieldReader::read(std::string_view name, double& out) {
  if (auto* value = field(name); value && !read_element(*value, out)) wrong_type(name, "a number");
}

void FieldReader::read(std::string_view name, bool& out) {
  auto* value = field(name);
  if (!value) return;
  if (!value->is_boolean()) return wrong_type(name, "true or false");
  out = value->get<bool>();
}

void FieldReader::read(std::string_view name, std::string& out) {
  if (auto* value = field(name); value && !read_element(*value, out)) wrong_type(name, "a string");
}

void FieldReader::read(std::string_view name, std::optional<std::string>& out) {
  if (problem_) return;
  read_names_.emplace(name);
  auto found = object_.find(std::string(name));
  if (found == object_.end() || found->is_null()) {
    out.reset();
    return;
  }
  if (!found->is_string()) return wrong_type(name, "a string or null");
  out = found->get<std::string>();
}

namespace {

template <typename T>
bool read_array(const Json& value, std::vector<T>& out) {
  if (!value.is_array()) return false;
  std::vector<T> items(value.size());
  for (std::size_t i = 0; i < value.size(); ++i)
    if (!read_element(value[i], items[i])) return false;
  out = std::move(items);
  return true;
}

}  // namespace

void FieldReader::read(std::string_view name, std::vector<std::int32_t>& out) {
  if (auto* value = field(name); value && !read_array(*value, out))
    wrong_type(name, "an array of 32-bit signed integers");
}

void FieldReader::read(std::string_view name, std::vector<std::int64_t>& out) {
  if (auto* value = field(name); value && !read_array(*value, out))
    wrong_type(name, "an array of 64-bit signed integers");
}

void FieldReader::read(std::string_view name, std::vector<double>& out) {
  if (auto* value = field(name); value && !read_array(*value, out)) wrong_type(name, "an array of numbers");
}

void FieldReader::read(std::string_view name, std::vector<std::string>& out) {
  if (auto* value = field(name); value && !read_array(*value, out)) wrong_type(name, "an array of strings");
}

void FieldReader::read(std::string_view name, std::vector<bool>& out) {
  auto* value = field(name);
  if (!value) return;
  if (!value->is_array()) return wrong_type(name, "an array of true or false");
  std::vector<bool> items;
  for (const auto& item : *value) {
    if (!item.is_boolean()) return wrong_type(name, "an array of true or false");
    items.push_back(item.get<bool>());
  }
  out = std::move(items);
}

void FieldReader::read(std::string_view name, std::vector<std::uint8_t>& out) {
  auto* value = field(name);
  if (!value) return;
  if (!value->is_string()) return wrong_type(name, "Base64 text");
  auto bytes = base64_decode(value->get_ref<const std::string&>());
  if (!bytes) return wrong_type(name, "Base64 text");
  out = std::move(*bytes);
}

bool FieldReader::finish() {
  if (problem_) return false;
  for (const auto& item : object_.items()) {
    if (!read_names_.contains(item.key())) {
      problem_ = "unknown field \"" + item.key() + "\"";
      return false;
    }
  }
  return true;
}

Json to_json_value(std::int32_t value) { return value; }
Json to_json_value(std::int64_t value) { return value; }
Json to_json_value(std::uint64_t value) { return value; }
Json to_json_value(double value) { return value; }
Json to_json_value(bool value) { return value; }
Json to_json_value(const std::string& value) { return value; }
Json to_json_value(const std::vector<std::uint8_t>& bytes) { return base64_encode(bytes); }
Json to_json_value(const std::vector<bool>& values) {
  Json array = Json::array();
  for (bool value : values) array.push_back(value);
  return array;
}

}  // namespace kiv::bridge_json
