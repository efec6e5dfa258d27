// Reading the daemon requests from JSON bodies and query strings.
#include <set>
#include <vector>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include "kiv/api/daemon/v1/run.pb.h"
#include "kiv/api/daemon/v1/runner.pb.h"
#include "kiv/api_proto/filled_aside.hpp"
#include "kiv/api_proto/json.hpp"
#include "kiv/base/located_json.hpp"
#include "kiv/base/serde_messages.hpp"
#include "wire_check.hpp"

namespace kiv::api_proto::json {
namespace {

namespace gp = google::protobuf;
using base::Node;
using gp::FieldDescriptor;

std::string type_error(const Node& node, std::string_view expected) {
  return base::invalid_type(node, expected).message;
}

const std::string& text_of(const Node& node) { return node.scalar.get_ref<const std::string&>(); }

// The snake_case spellings four pairing requests also accept.
const char* alias_of(const FieldDescriptor& f) {
  static const std::set<std::string> aliased = {
      "kiv.api.daemon.v1.PairDeviceRequest.device_id",
      "kiv.api.daemon.v1.RevokeDeviceCredentialRequest.device_id",
      "kiv.api.daemon.v1.SetPairedDeviceEnabledRequest.device_selector",
      "kiv.api.daemon.v1.UnpairDeviceRequest.device_selector",
  };
  return aliased.count(f.full_name()) ? f.name().c_str() : nullptr;
}

// "unknown field `x`, expected ..." with the message's names and aliases.
std::string unknown_field(const std::string& name, const gp::Descriptor& d) {
  std::vector<std::string_view> names;
  for (int i = 0; i < d.field_count(); ++i) {
    names.push_back(d.field(i)->json_name());
    if (const char* alias = alias_of(*d.field(i))) names.push_back(alias);
  }
  return base::serde::unknown_field(name, names);
}

const FieldDescriptor* field_named(const gp::Descriptor& d, const std::string& name) {
  for (int i = 0; i < d.field_count(); ++i) {
    const FieldDescriptor* f = d.field(i);
    if (f->json_name() == name) return f;
    if (const char* alias = alias_of(*f); alias && name == alias) return f;
  }
  return nullptr;
}

bool is_type(const gp::Descriptor* d, const char* full_name) { return d->full_name() == full_name; }

// An enum value: a name of the enum, or an integer within 32 bits.
base::Result<std::int32_t, std::string> enum_number(const Node& node, const gp::EnumDescriptor& type) {
  if (node.kind == Node::Kind::String) {
    if (const auto* value = type.FindValueByName(text_of(node))) return value->number();
    return base::err("unknown " + type.full_name() + " enum value: " + text_of(node));
  }
  // Integers that fit 64 bits are exact; longer ones read as floating point.
  if (node.kind == Node::Kind::Number && node.scalar.is_number_integer()) {
    if (node.scalar.is_number_unsigned()) {
      auto value = node.scalar.get<std::uint64_t>();
      if (value <= static_cast<std::uint64_t>(INT32_MAX)) return static_cast<std::int32_t>(value);
    } else {
      auto value = node.scalar.get<std::int64_t>();
      if (value >= INT32_MIN && value <= INT32_MAX) return static_cast<std::int32_t>(value);
    }
    return base::err(std::string("out of range integral type conversion attempted"));
  }
  return base::err(type_error(node, "a proto enum name string or integer"));
}

class BodyReader {
 public:
  explicit BodyReader(std::string_view text) : text_(text) {}

  ReadError error;

  bool message(const Node& node, gp::Message& m) {
    const gp::Descriptor& d = *m.GetDescriptor();
    if (node.kind == Node::Kind::Array) return array_form(node, m);
    if (node.kind != Node::Kind::Object) return fail(type_error(node, "struct " + d.name()), base::error_index(node));
    std::set<const FieldDescriptor*> seen;
    for (const auto& member : node.members) {
      const FieldDescriptor* f = field_named(d, member.key);
      if (f == nullptr) return fail(unknown_field(member.key, d), member.key_end);
      if (!seen.insert(f).second) return fail(base::serde::duplicate_field(f->json_name()), member.key_end);
      path_.push_back(member.key);
      if (!field(member.value, m, *f)) return false;
      path_.pop_back();
    }
    return true;
  }

 private:
  std::string_view text_;
  std::vector<std::string> path_;

  bool fail(std::string message, std::size_t index) {
    std::string prefix;
    for (const auto& segment : path_) {
      if (!prefix.empty() && segment.front() != '[') prefix.push_back('.');
      prefix += segment;
    }
    if (!prefix.empty()) prefix += ": ";
    error = ReadError{base::to_json_error(text_, base::ReadError{prefix + message, index}).to_string(), ReadFailure::Data};
    return false;
  }

  // The fields in declaration order; missing trailing elements keep their defaults.
  bool array_form(const Node& node, gp::Message& m) {
    const gp::Descriptor& d = *m.GetDescriptor();
    if (node.items.size() > static_cast<std::size_t>(d.field_count())) {
      std::size_t most = static_cast<std::size_t>(d.field_count());
      return fail("invalid length " + std::to_string(node.items.size()) + ", expected at most " + std::to_string(most) +
                      (most == 1 ? " element" : " elements"),
                  node.end);
    }
    for (std::size_t k = 0; k < node.items.size(); ++k) {
      const FieldDescriptor& f = *d.field(static_cast<int>(k));
      path_.push_back(f.json_name());
      if (!field(node.items[k], m, f)) return false;
      path_.pop_back();
    }
    return true;
  }

  bool field(const Node& node, gp::Message& m, const FieldDescriptor& f) {
    const gp::Reflection& r = *m.GetReflection();
    if (f.is_map()) {
      if (node.kind != Node::Kind::Object) return fail(type_error(node, "a map"), base::error_index(node));
      const FieldDescriptor* key_field = f.message_type()->map_key();
      const FieldDescriptor* value_field = f.message_type()->map_value();
      std::map<std::string, std::string> entries;  // a key given twice keeps its last value
      for (const auto& member : node.members) {
        if (member.value.kind != Node::Kind::String) {
          path_.push_back(member.key);
          return fail(type_error(member.value, "a string"), base::error_index(member.value));
        }
        entries[member.key] = text_of(member.value);
      }
      for (const auto& [key, value] : entries) {
        gp::Message* entry = r.AddMessage(&m, &f);
        entry->GetReflection()->SetString(entry, key_field, key);
        entry->GetReflection()->SetString(entry, value_field, value);
      }
      return true;
    }
    if (f.is_repeated()) {
      if (node.kind != Node::Kind::Array) return fail(type_error(node, "a sequence"), base::error_index(node));
      for (std::size_t k = 0; k < node.items.size(); ++k) {
        const Node& item = node.items[k];
        path_.back() += "[" + std::to_string(k) + "]";
        if (f.cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE) {
          if (item.kind == Node::Kind::Null) {
            return fail(type_error(item, "struct " + f.message_type()->name()), base::error_index(item));
          }
          if (!message(item, *r.AddMessage(&m, &f))) return false;
        } else if (f.cpp_type() == FieldDescriptor::CPPTYPE_STRING && item.kind == Node::Kind::String) {
          r.AddString(&m, &f, text_of(item));
        } else {
          return fail(type_error(item, "a string"), base::error_index(item));
        }
        path_.back().erase(path_.back().rfind('['));
      }
      return true;
    }
    switch (f.cpp_type()) {
      case FieldDescriptor::CPPTYPE_MESSAGE: {
        if (node.kind == Node::Kind::Null) return true;  // absent
        const gp::Descriptor* type = f.message_type();
        if (is_type(type, "google.protobuf.Duration")) {
          if (node.kind != Node::Kind::String) return fail(type_error(node, "a duration string"), base::error_index(node));
          auto duration = parse_duration(text_of(node));
          if (!duration) return fail(duration.error(), node.end);
          gp::Message* value = r.MutableMessage(&m, &f);
          value->GetReflection()->SetInt64(value, type->FindFieldByName("seconds"), duration.value().seconds);
          value->GetReflection()->SetInt32(value, type->FindFieldByName("nanos"), duration.value().nanos);
          return true;
        }
        return message(node, *r.MutableMessage(&m, &f));
      }
      case FieldDescriptor::CPPTYPE_ENUM: {
        auto number = enum_number(node, *f.enum_type());
        if (!number) return fail(number.error(), base::error_index(node));
        r.SetEnumValue(&m, &f, number.value());
        return true;
      }
      case FieldDescriptor::CPPTYPE_STRING:
        if (node.kind != Node::Kind::String) return fail(type_error(node, "a string"), base::error_index(node));
        r.SetString(&m, &f, text_of(node));
        return true;
      case FieldDescriptor::CPPTYPE_BOOL:
        if (node.kind != Node::Kind::Bool) return fail(type_error(node, "a boolean"), base::error_index(node));
        r.SetBool(&m, &f, node.scalar.get<bool>());
        return true;
      default:
        return fail(type_error(node, "no value: the field is not read"), base::error_index(node));
    }
  }
};

// Syntax first (the strict reader, repeated keys kept for the typed
// readers to judge), then the positioned tree.
base::Result<Node, ReadError> read_tree(std::string_view text) {
  auto tree = base::read_located_keeping_repeated_keys(text);
  if (!tree) return base::err(ReadError{tree.error().to_string(), ReadFailure::Syntax});
  return std::move(tree).value();
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// URL-form decoding: "+" is a blank, "%XX" a byte.
base::Result<std::string> form_decode(std::string_view text) {
  std::string out;
  for (std::size_t k = 0; k < text.size(); ++k) {
    char c = text[k];
    if (c == '+') {
      out.push_back(' ');
    } else if (c == '%') {
      int high = k + 2 < text.size() ? hex_digit(text[k + 1]) : -1;
      int low = k + 2 < text.size() ? hex_digit(text[k + 2]) : -1;
      if (high < 0 || low < 0) return base::err("invalid percent-encoding in query string");
      out.push_back(static_cast<char>(high * 16 + low));
      k += 2;
    } else {
      out.push_back(c);
    }
  }
  if (!api_proto::detail::is_utf8(out)) return base::err("query string is not valid UTF-8");
  return out;
}

}  // namespace

base::Status<ReadError> read_body(std::string_view body, google::protobuf::Message& request) {
  request.Clear();
  auto tree = read_tree(body);
  if (!tree) return base::err(std::move(tree).error());
  auto read = fill_aside(request, [&](google::protobuf::Message& fresh) -> base::Status<ReadError> {
    BodyReader reader(body);
    if (!reader.message(tree.value(), fresh)) return base::err(std::move(reader.error));
    return base::Ok{};
  });
  if (!read) request.Clear();
  return read;
}

base::Status<ReadError> read_query(std::string_view query, google::protobuf::Message& request) {
  request.Clear();
  const gp::Descriptor& d = *request.GetDescriptor();
  const gp::Reflection& r = *request.GetReflection();
  std::set<const FieldDescriptor*> seen;
  std::size_t start = 0;
  while (start <= query.size()) {
    std::size_t end = query.find('&', start);
    if (end == std::string_view::npos) end = query.size();
    std::string_view pair = query.substr(start, end - start);
    start = end + 1;
    if (pair.empty()) continue;
    std::size_t equals = pair.find('=');
    auto name = form_decode(pair.substr(0, equals));
    auto value = form_decode(equals == std::string_view::npos ? std::string_view() : pair.substr(equals + 1));
    if (!name || !value) {
      request.Clear();
      return base::err(ReadError{!name ? name.error() : value.error(), ReadFailure::Syntax});
    }
    const FieldDescriptor* f = nullptr;
    for (int i = 0; i < d.field_count(); ++i) {
      if (d.field(i)->json_name() == name.value() && d.field(i)->cpp_type() == FieldDescriptor::CPPTYPE_STRING &&
          !d.field(i)->is_repeated())
        f = d.field(i);
    }
    if (f == nullptr) {
      request.Clear();
      return base::err(ReadError{name.value() + ": " + unknown_field(name.value(), d), ReadFailure::Data});
    }
    if (!seen.insert(f).second) {
      request.Clear();
      return base::err(ReadError{base::serde::duplicate_field(f->json_name()), ReadFailure::Data});
    }
    r.SetString(&request, f, value.value());
  }
  return base::Ok{};
}

base::Result<std::int32_t, std::string> run_outcome(std::string_view json_value) {
  auto tree = read_tree(json_value);
  if (!tree) return base::err(std::move(tree).error().message);
  return enum_number(tree.value(), *kiv::api::daemon::v1::RunOutcome_descriptor());
}

base::Result<std::int32_t, std::string> runner_lifecycle(std::string_view json_value) {
  auto tree = read_tree(json_value);
  if (!tree) return base::err(std::move(tree).error().message);
  return enum_number(tree.value(), *kiv::api::daemon::v1::RunnerLifecycle_descriptor());
}

}  // namespace kiv::api_proto::json
