#pragma once
// Compact JSON text of the trace model's values.

#include <string>

#include "kiv/tracing/value.hpp"

namespace kiv::tracing {

void append_json(std::string& out, const std::string& text);
void append_json(std::string& out, const Timestamp& timestamp);
void append_json(std::string& out, const AttributeValue& value);
void append_json(std::string& out, const Attributes& attributes);
void append_json(std::string& out, const Sha256Digest& digest);
template <typename Tag>
void append_json(std::string& out, const TraceId<Tag>& id) {
  out.push_back('"');
  out += id.to_string();
  out.push_back('"');
}
template <typename Tag>
void append_json(std::string& out, const Text<Tag>& text) {
  append_json(out, text.str());
}

// The compact JSON text of any value that has an append_json overload.
template <typename T>
std::string to_json_text(const T& value) {
  std::string out;
  append_json(out, value);
  return out;
}

}  // namespace kiv::tracing
