#include "kiv/tracing/event.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <locale.h>
#include <vector>

#include "kiv/tracing/json_form.hpp"

namespace kiv::tracing {
namespace {

constexpr std::string_view kTooLarge = "event JSON exceeds 65536 bytes";
constexpr std::string_view kTooDeep = "event JSON exceeds 128 nested containers";
constexpr std::string_view kNotFinite = "JSON floating-point value must be finite";
constexpr std::string_view kAboveRange = "JSON integer exceeds the exact integer range";
constexpr std::string_view kBelowRange = "JSON integer is below the exact integer range";

bool is_float_token(std::string_view token) { return token.find_first_of(".eE") != std::string_view::npos; }

std::optional<std::string> check_number(std::string_view token) {
  if (is_float_token(token)) {
    // The token has JSON number grammar, so the only failure is overflow.
    static locale_t c_locale = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(nullptr));
    double value = strtod_l(std::string(token).c_str(), nullptr, c_locale);
    if (!std::isfinite(value)) return std::string(kNotFinite);
    return std::nullopt;
  }
  if (token.front() == '-') {
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), value);
    if (ec != std::errc() || value < -kMaxExactJsonInteger) return std::string(kBelowRange);
    return std::nullopt;
  }
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), value);
  if (ec != std::errc() || value > static_cast<std::uint64_t>(kMaxExactJsonInteger)) return std::string(kAboveRange);
  return std::nullopt;
}

bool top_level_is_container(std::string_view text) {
  auto first = text.find_first_not_of(" \t\r\n");
  return first != std::string_view::npos && (text[first] == '[' || text[first] == '{');
}

// Rebuilds the value with object members in ascending byte order of keys.
base::Json canonical(const base::Json& value) {
  if (value.is_array()) {
    base::Json out = base::Json::array();
    for (const auto& element : value) out.push_back(canonical(element));
    return out;
  }
  if (value.is_object()) {
    std::vector<const std::string*> keys;
    keys.reserve(value.size());
    for (const auto& member : value.items()) keys.push_back(&member.key());
    std::sort(keys.begin(), keys.end(), [](const std::string* a, const std::string* b) { return *a < *b; });
    base::Json out = base::Json::object();
    for (const std::string* key : keys) out.emplace(*key, canonical(value.at(*key)));
    return out;
  }
  return value;
}

}  // namespace

base::Result<EventSchema, ValidationError> EventSchema::create(EventName name, std::uint32_t version) {
  if (version == 0) return base::err(ValidationError{"event schema version must be non-zero"});
  return EventSchema(std::move(name), version);
}

void append_json(std::string& out, const EventSchema& schema) {
  out += "{\"name\":";
  append_json(out, schema.name());
  out += ",\"version\":";
  out += std::to_string(schema.version());
  out.push_back('}');
}

std::ostream& operator<<(std::ostream& out, const JsonPayloadError& error) { return out << error.message; }

base::Result<JsonPayload, JsonPayloadError> JsonPayload::from_slice(std::string_view bytes) {
  if (bytes.size() > kMaxEventJsonBytes) return base::err(JsonPayloadError{std::string(kTooLarge)});

  base::JsonLimits limits;
  limits.max_depth = kMaxEventJsonDepth;
  limits.depth_message = std::string(kTooDeep);
  limits.max_bytes = kMaxEventJsonBytes;
  limits.size_message = std::string(kTooLarge);
  limits.check_number = check_number;

  auto parsed = base::parse_json_strict(bytes, limits);
  if (!parsed) {
    const base::JsonError& error = parsed.error();
    // A lone scalar is checked outside any container, so its own check
    // failure carries no reader position.
    bool own_check = error.message == kNotFinite || error.message == kAboveRange || error.message == kBelowRange;
    if (own_check && !top_level_is_container(bytes)) return base::err(JsonPayloadError{error.message});
    return base::err(JsonPayloadError::json(error));
  }

  std::string text = base::to_json_compact(canonical(*parsed));
  if (text.size() > kMaxEventJsonBytes) return base::err(JsonPayloadError{std::string(kTooLarge)});
  return JsonPayload(std::move(text));
}

}  // namespace kiv::tracing
