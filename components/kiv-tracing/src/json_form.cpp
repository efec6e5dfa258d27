#include "kiv/tracing/json_form.hpp"

#include "kiv/base/json.hpp"

namespace kiv::tracing {

void append_json(std::string& out, const std::string& text) { base::append_json_string(out, text); }

void append_json(std::string& out, const Timestamp& timestamp) {
  out += "{\"unix_seconds\":";
  out += std::to_string(timestamp.unix_seconds);
  out += ",\"nanoseconds\":";
  out += std::to_string(timestamp.nanoseconds);
  out.push_back('}');
}

void append_json(std::string& out, const AttributeValue& value) {
  struct Visitor {
    std::string& out;
    void operator()(bool b) const { out += b ? "true" : "false"; }
    void operator()(std::int64_t i) const { out += std::to_string(i); }
    void operator()(double d) const { out += base::format_json_number(d); }
    void operator()(const std::string& s) const { base::append_json_string(out, s); }
  };
  std::visit(Visitor{out}, value);
}

void append_json(std::string& out, const Attributes& attributes) {
  out.push_back('{');
  bool first = true;
  for (const auto& [key, value] : attributes) {
    if (!first) out.push_back(',');
    first = false;
    base::append_json_string(out, key);
    out.push_back(':');
    append_json(out, value);
  }
  out.push_back('}');
}

void append_json(std::string& out, const Sha256Digest& digest) {
  out.push_back('"');
  out += digest.to_string();
  out.push_back('"');
}

}  // namespace kiv::tracing
