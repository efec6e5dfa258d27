#include "kiv/api_proto/codec.hpp"

#include <map>

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/message.h>
#include <google/protobuf/descriptor.h>

#include "kiv/api_proto/filled_aside.hpp"
#include "wire_check.hpp"
#include "wire_plan.hpp"
#include "wire_writer.hpp"

namespace kiv::api_proto {
namespace {

constexpr std::string_view kDecodePrefix = "failed to decode Protobuf message: ";

DecodeError decode_error(std::string_view text) { return DecodeError{std::string(kDecodePrefix) + std::string(text)}; }

// Checks the bytes, then lets the generated parser merge them into `message`.
base::Status<DecodeError> checked_merge(std::string_view bytes, Message& message, bool fresh) {
  const auto& plan = detail::plan_for(message.GetDescriptor());
  detail::CheckOutcome outcome = detail::check_wire(bytes, plan);
  if (outcome.error) return base::err(decode_error(*outcome.error));
  if (bytes.size() > static_cast<std::size_t>(INT32_MAX)) return base::err(decode_error("message is too large"));
  bool parsed = false;
  if (fresh) {
    parsed = message.ParseFromArray(bytes.data(), static_cast<int>(bytes.size()));
  } else {
    google::protobuf::io::CodedInputStream stream(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                                  static_cast<int>(bytes.size()));
    parsed = message.MergeFromCodedStream(&stream);
  }
  if (!parsed) {
    return base::err(decode_error("the message could not be parsed"));
  }
  if (outcome.saw_unknown) message.DiscardUnknownFields();
  return base::Ok{};
}

using google::protobuf::FieldDescriptor;
using google::protobuf::Reflection;

bool messages_equal(const Message& a, const Message& b);

// One value of `f` (element `i` when repeated) in both messages. Numbers
// compare with ==, so negative zero equals zero and NaN equals nothing.
bool values_equal(const Message& a, const Message& b, const FieldDescriptor& f, int i) {
  const Reflection& ra = *a.GetReflection();
  const Reflection& rb = *b.GetReflection();
  bool rep = i >= 0;
  switch (f.cpp_type()) {
    case FieldDescriptor::CPPTYPE_INT32:
      return (rep ? ra.GetRepeatedInt32(a, &f, i) : ra.GetInt32(a, &f)) == (rep ? rb.GetRepeatedInt32(b, &f, i) : rb.GetInt32(b, &f));
    case FieldDescriptor::CPPTYPE_INT64:
      return (rep ? ra.GetRepeatedInt64(a, &f, i) : ra.GetInt64(a, &f)) == (rep ? rb.GetRepeatedInt64(b, &f, i) : rb.GetInt64(b, &f));
    case FieldDescriptor::CPPTYPE_UINT32:
      return (rep ? ra.GetRepeatedUInt32(a, &f, i) : ra.GetUInt32(a, &f)) ==
             (rep ? rb.GetRepeatedUInt32(b, &f, i) : rb.GetUInt32(b, &f));
    case FieldDescriptor::CPPTYPE_UINT64:
      return (rep ? ra.GetRepeatedUInt64(a, &f, i) : ra.GetUInt64(a, &f)) ==
             (rep ? rb.GetRepeatedUInt64(b, &f, i) : rb.GetUInt64(b, &f));
    case FieldDescriptor::CPPTYPE_DOUBLE:
      return (rep ? ra.GetRepeatedDouble(a, &f, i) : ra.GetDouble(a, &f)) ==
             (rep ? rb.GetRepeatedDouble(b, &f, i) : rb.GetDouble(b, &f));
    case FieldDescriptor::CPPTYPE_FLOAT:
      return (rep ? ra.GetRepeatedFloat(a, &f, i) : ra.GetFloat(a, &f)) == (rep ? rb.GetRepeatedFloat(b, &f, i) : rb.GetFloat(b, &f));
    case FieldDescriptor::CPPTYPE_BOOL:
      return (rep ? ra.GetRepeatedBool(a, &f, i) : ra.GetBool(a, &f)) == (rep ? rb.GetRepeatedBool(b, &f, i) : rb.GetBool(b, &f));
    case FieldDescriptor::CPPTYPE_ENUM:
      return (rep ? ra.GetRepeatedEnumValue(a, &f, i) : ra.GetEnumValue(a, &f)) ==
             (rep ? rb.GetRepeatedEnumValue(b, &f, i) : rb.GetEnumValue(b, &f));
    case FieldDescriptor::CPPTYPE_STRING: {
      std::string sa, sb;
      return (rep ? ra.GetRepeatedStringReference(a, &f, i, &sa) : ra.GetStringReference(a, &f, &sa)) ==
             (rep ? rb.GetRepeatedStringReference(b, &f, i, &sb) : rb.GetStringReference(b, &f, &sb));
    }
    case FieldDescriptor::CPPTYPE_MESSAGE:
      return messages_equal(rep ? ra.GetRepeatedMessage(a, &f, i) : ra.GetMessage(a, &f),
                            rep ? rb.GetRepeatedMessage(b, &f, i) : rb.GetMessage(b, &f));
  }
  return false;
}

// A map's entries by the encoding of their key; a later entry replaces an
// earlier one.
std::map<std::string, const Message*> entries(const Message& m, const FieldDescriptor& f) {
  std::map<std::string, const Message*> out;
  const Reflection& r = *m.GetReflection();
  for (int i = 0; i < r.FieldSize(m, &f); ++i) {
    const Message& entry = r.GetRepeatedMessage(m, &f, i);
    std::string key;
    const FieldDescriptor* key_field = f.message_type()->map_key();
    if (key_field->cpp_type() == FieldDescriptor::CPPTYPE_STRING) {
      key = entry.GetReflection()->GetString(entry, key_field);
    } else {
      key = encode(entry);  // keys of other types: compare the whole entry's bytes
    }
    out[key] = &entry;
  }
  return out;
}

bool messages_equal(const Message& a, const Message& b) {
  const auto* descriptor = a.GetDescriptor();
  const Reflection& ra = *a.GetReflection();
  const Reflection& rb = *b.GetReflection();
  for (int k = 0; k < descriptor->field_count(); ++k) {
    const FieldDescriptor& f = *descriptor->field(k);
    if (f.is_map()) {
      auto ea = entries(a, f), eb = entries(b, f);
      if (ea.size() != eb.size()) return false;
      const FieldDescriptor& value = *f.message_type()->map_value();
      for (const auto& [key, entry] : ea) {
        auto other = eb.find(key);
        if (other == eb.end() || !values_equal(*entry, *other->second, value, -1)) return false;
      }
      continue;
    }
    if (f.is_repeated()) {
      int n = ra.FieldSize(a, &f);
      if (n != rb.FieldSize(b, &f)) return false;
      for (int i = 0; i < n; ++i) {
        if (!values_equal(a, b, f, i)) return false;
      }
      continue;
    }
    if (f.has_presence()) {
      bool ha = ra.HasField(a, &f), hb = rb.HasField(b, &f);
      if (ha != hb) return false;
      if (!ha) continue;
    }
    if (!values_equal(a, b, f, -1)) return false;
  }
  return true;
}

}  // namespace

base::Status<DecodeError> decode(std::string_view bytes, Message& message) {
  auto status = fill_aside(message, [&](Message& fresh) { return checked_merge(bytes, fresh, true); });
  if (!status) message.Clear();
  return status;
}

base::Status<DecodeError> merge(std::string_view bytes, Message& message) {
  // The check runs before anything is merged, so a refused input leaves
  // `message` as it was.
  return checked_merge(bytes, message, false);
}

std::size_t encoded_length(const Message& message) { return detail::measure(message); }

void encode_to(const Message& message, std::string& out) { detail::write(message, out); }

std::string encode(const Message& message) {
  std::string out;
  detail::write(message, out);
  return out;
}

const Message& default_instance(const Message& of) {
  return *of.GetReflection()->GetMessageFactory()->GetPrototype(of.GetDescriptor());
}

bool equal(const Message& a, const Message& b) {
  if (a.GetDescriptor() != b.GetDescriptor()) return false;
  return messages_equal(a, b);
}

void copy(const Message& from, Message& to) { to.CopyFrom(from); }

}  // namespace kiv::api_proto
