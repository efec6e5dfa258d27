#include <algorithm>
#include <string>
#include <vector>

#include "kiv/base/json.hpp"
#include "kiv/base/utf8.hpp"

namespace kiv::base {
namespace {

constexpr char kHex[] = "0123456789abcdef";

void append_number(std::string& out, const Json& value) {
  switch (value.type()) {
    case Json::value_t::number_integer:
      out += std::to_string(value.get<Json::number_integer_t>());
      break;
    case Json::value_t::number_unsigned:
      out += std::to_string(value.get<Json::number_unsigned_t>());
      break;
    default:
      out += format_json_number(value.get<Json::number_float_t>());
      break;
  }
}

void append_indent(std::string& out, int depth) { out.append(static_cast<std::size_t>(depth) * 2, ' '); }

// indent < 0 writes compact text.
void write_value(std::string& out, const Json& value, int indent) {
  const bool pretty = indent >= 0;
  switch (value.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded:
      out += "null";
      return;
    case Json::value_t::boolean:
      out += value.get<bool>() ? "true" : "false";
      return;
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
      append_number(out, value);
      return;
    case Json::value_t::string:
      append_json_string(out, value.get_ref<const Json::string_t&>());
      return;
    case Json::value_t::binary: {
      // Not produced by the reader; written as an array of byte values.
      Json bytes = Json::array();
      for (auto b : value.get_binary()) bytes.push_back(b);
      write_value(out, bytes, indent);
      return;
    }
    case Json::value_t::array: {
      if (value.empty()) {
        out += "[]";
        return;
      }
      out.push_back('[');
      bool first = true;
      for (const auto& element : value) {
        if (!first) out.push_back(',');
        first = false;
        if (pretty) {
          out.push_back('\n');
          append_indent(out, indent + 1);
        }
        write_value(out, element, pretty ? indent + 1 : -1);
      }
      if (pretty) {
        out.push_back('\n');
        append_indent(out, indent);
      }
      out.push_back(']');
      return;
    }
    case Json::value_t::object: {
      if (value.empty()) {
        out += "{}";
        return;
      }
      out.push_back('{');
      bool first = true;
      for (const auto& [key, member] : value.items()) {
        if (!first) out.push_back(',');
        first = false;
        if (pretty) {
          out.push_back('\n');
          append_indent(out, indent + 1);
        }
        append_json_string(out, key);
        out += pretty ? ": " : ":";
        write_value(out, member, pretty ? indent + 1 : -1);
      }
      if (pretty) {
        out.push_back('\n');
        append_indent(out, indent);
      }
      out.push_back('}');
      return;
    }
  }
}

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
  out.push_back('"');
  std::size_t i = 0;
  while (i < text.size()) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      Utf8Step step = decode_utf8_step(text.substr(i));
      if (step.valid) out.append(text.substr(i, step.length));
      else out += "\xEF\xBF\xBD";
      i += step.length;
      continue;
    }
    ++i;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out.push_back(kHex[c >> 4]);
          out.push_back(kHex[c & 0xF]);
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  out.push_back('"');
}

Json with_sorted_keys(const Json& value) {
  if (value.is_array()) {
    Json out = Json::array();
    for (const auto& element : value) out.push_back(with_sorted_keys(element));
    return out;
  }
  if (!value.is_object()) return value;
  std::vector<const Json::object_t::value_type*> members;
  for (const auto& member : value.get_ref<const Json::object_t&>()) members.push_back(&member);
  std::sort(members.begin(), members.end(), [](auto* a, auto* b) { return a->first < b->first; });
  Json out = Json::object();
  auto& container = static_cast<Json::object_t::Container&>(out.get_ref<Json::object_t&>());
  for (const auto* member : members) container.emplace_back(member->first, with_sorted_keys(member->second));
  return out;
}

std::string to_json_compact(const Json& value) {
  std::string out;
  write_value(out, value, -1);
  return out;
}

std::string to_json_pretty(const Json& value) {
  std::string out;
  write_value(out, value, 0);
  return out;
}

}  // namespace kiv::base
