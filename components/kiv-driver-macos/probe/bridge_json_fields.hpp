#pragma once
// Bridge values as JSON for the generated call table: records are objects
// with their field names, enumerations their numeric tags, bytes Base64 text,
// and an absent optional text is left out.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace kiv::bridge_json {

// Objects keep their fields in the order written.
using Json = nlohmann::ordered_json;

std::string base64_encode(std::span<const std::uint8_t> bytes);
std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text);

// Reads named fields of one JSON object; the first problem is kept and later
// reads leave their targets as they are.
class FieldReader {
 public:
  explicit FieldReader(const Json& object) : object_(object) {}

  void read(std::string_view name, std::int32_t& out);
  void read(std::string_view name, std::int64_t& out);
  void read(std::string_view name, std::uint64_t& out);
  void read(std::string_view name, double& out);
  void read(std::string_view name, bool& out);
  void read(std::string_view name, std::string& out);
  void read(std::string_view name, std::optional<std::string>& out);  // null or missing is absent
  void read(std::string_view name, std::vector<std::int32_t>& out);
  void read(std::string_view name, std::vector<std::int64_t>& out);
  void read(std::string_view name, std::vector<double>& out);
  void read(std::string_view name, std::vector<bool>& out);
  void read(std::string_view name, std::vector<std::uint8_t>& out);  // Base64
  void read(std::string_view name, std::vector<std::string>& out);

  template <typename E>
  requires std::is_enum_v<E>
  void read(std::string_view name, E& out) {
    std::int32_t tag = 0;
    read(name, tag);
    if (!problem_) out = static_cast<E>(tag);
  }

  // True when every field was read and the object holds no other field.
  bool finish();
  const std::optional<std::string>& problem() const { return problem_; }

 private:
  // The value of a required field, or null after recording the problem.
  const Json* field(std::string_view name);
  void wrong_type(std::string_view name, std::string_view expected);

  const Json& object_;
  std::set<std::string, std::less<>> read_names_;
  std::optional<std::string> problem_;
};

Json to_json_value(std::int32_t value);
Json to_json_value(std::int64_t value);
Json to_json_value(std::uint64_t value);
Json to_json_value(double value);
Json to_json_value(bool value);
Json to_json_value(const std::string& value);
Json to_json_value(const std::vector<std::uint8_t>& bytes);  // Base64
Json to_json_value(const std::vector<bool>& values);
template <typename T>
Json to_json_value(const std::vector<T>& values) {
  Json array = Json::array();
  for (const auto& value : values) array.push_back(to_json_value(value));
  return array;
}
template <typename E>
requires std::is_enum_v<E> Json to_json_value(E value) { return static_cast<std::int64_t>(value); }

// Builds one JSON object in field order.
class FieldWriter {
 public:
  template <typename T>
  void write(std::string_view name, const T& value) {
    object_[std::string(name)] = to_json_value(value);
  }
  void write(std::string_view name, const std::optional<std::string>& value) {
    if (value) object_[std::string(name)] = *value;
  }
  Json take() { return std::move(object_); }

 private:
  Json object_ = Json::object();
};

// One bridge function: reads its arguments, calls it and answers its result;
// nothing when the arguments had a problem (see the reader).
struct Operation {
  std::string_view name;
  std::optional<Json> (*call)(FieldReader& in);
};

}  // namespace kiv::bridge_json
