#include "wire_writer.hpp"

#include <cstdint>
#include <cstring>
#include <vector>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/message.h>

#include "kiv/base/utf8.hpp"
#include "wire_check.hpp"

namespace kiv::api_proto::detail {
namespace {

using google::protobuf::FieldDescriptor;
using google::protobuf::Message;
using google::protobuf::Reflection;

std::size_t varint_size(std::uint64_t v) {
  std::size_t n = 1;
  while (v >= 0x80) {
    v >>= 7;
    ++n;
  }
  return n;
}

std::uint64_t tag(int number, int wire) { return (static_cast<std::uint64_t>(number) << 3) | static_cast<unsigned>(wire); }

int wire_of(const FieldDescriptor& f) {
  switch (f.type()) {
    case FieldDescriptor::TYPE_DOUBLE:
    case FieldDescriptor::TYPE_FIXED64:
    case FieldDescriptor::TYPE_SFIXED64: return 1;
    case FieldDescriptor::TYPE_FLOAT:
    case FieldDescriptor::TYPE_FIXED32:
    case FieldDescriptor::TYPE_SFIXED32: return 5;
    case FieldDescriptor::TYPE_STRING:
    case FieldDescriptor::TYPE_BYTES:
    case FieldDescriptor::TYPE_MESSAGE: return 2;
    default: return 0;
  }
}

// Strings travel as UTF-8: each bad sequence becomes U+FFFD.
std::string repaired_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  while (!text.empty()) {
    base::Utf8Step step = base::decode_utf8_step(text);
    if (step.valid) {
      out.append(text.substr(0, step.length));
    } else {
      out.append("\xEF\xBF\xBD");
    }
    text.remove_prefix(step.length);
  }
  return out;
}

// One encoder pass. Measuring records each nested message's length in
// pre-order; writing walks the same order and takes them back.
class Encoder {
 public:
  std::vector<std::size_t> lengths;
  std::size_t cursor = 0;
  char* out = nullptr;

  std::size_t measure(const Message& m) {
    std::size_t slot = lengths.size();
    lengths.push_back(0);
    std::size_t total = fields(m, nullptr);
    lengths[slot] = total;
    return total;
  }

  void write(const Message& m) {
    ++cursor;  // this message's own slot
    fields(m, &out);
  }

 private:
  std::string scratch_;

  void put_varint(std::uint64_t v) {
    while (v >= 0x80) {
      *out++ = static_cast<char>((v & 0x7F) | 0x80);
      v >>= 7;
    }
    *out++ = static_cast<char>(v);
  }
  void put_fixed64(std::uint64_t v) {
    for (int i = 0; i < 8; ++i) *out++ = static_cast<char>((v >> (8 * i)) & 0xFF);
  }
  void put_fixed32(std::uint32_t v) {
    for (int i = 0; i < 4; ++i) *out++ = static_cast<char>((v >> (8 * i)) & 0xFF);
  }

  static std::uint64_t bits(double d) {
    if (d == 0) d = 0;  // negative zero travels as zero
    std::uint64_t b;
    std::memcpy(&b, &d, 8);
    return b;
  }
  static std::uint32_t bits(float f) {
    if (f == 0) f = 0;
    std::uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
  }

  // The varint form of a number field's value at `index` (-1: singular).
  static std::uint64_t varint_value(const Message& m, const Reflection& r, const FieldDescriptor& f, int index) {
    bool rep = index >= 0;
    switch (f.cpp_type()) {
      case FieldDescriptor::CPPTYPE_INT32: {
        std::int32_t v = rep ? r.GetRepeatedInt32(m, &f, index) : r.GetInt32(m, &f);
        if (f.type() == FieldDescriptor::TYPE_SINT32)
          return static_cast<std::uint32_t>((static_cast<std::uint32_t>(v) << 1) ^ static_cast<std::uint32_t>(v >> 31));
        return static_cast<std::uint64_t>(static_cast<std::int64_t>(v));
      }
      case FieldDescriptor::CPPTYPE_INT64: {
        std::int64_t v = rep ? r.GetRepeatedInt64(m, &f, index) : r.GetInt64(m, &f);
        if (f.type() == FieldDescriptor::TYPE_SINT64)
          return (static_cast<std::uint64_t>(v) << 1) ^ static_cast<std::uint64_t>(v >> 63);
        return static_cast<std::uint64_t>(v);
      }
      case FieldDescriptor::CPPTYPE_UINT32: return rep ? r.GetRepeatedUInt32(m, &f, index) : r.GetUInt32(m, &f);
      case FieldDescriptor::CPPTYPE_UINT64: return rep ? r.GetRepeatedUInt64(m, &f, index) : r.GetUInt64(m, &f);
      case FieldDescriptor::CPPTYPE_BOOL: return (rep ? r.GetRepeatedBool(m, &f, index) : r.GetBool(m, &f)) ? 1 : 0;
      case FieldDescriptor::CPPTYPE_ENUM: {
        int v = rep ? r.GetRepeatedEnumValue(m, &f, index) : r.GetEnumValue(m, &f);
        return static_cast<std::uint64_t>(static_cast<std::int64_t>(v));
      }
      default: return 0;
    }
  }

  static std::uint64_t fixed_value(const Message& m, const Reflection& r, const FieldDescriptor& f, int index) {
    bool rep = index >= 0;
    switch (f.type()) {
      case FieldDescriptor::TYPE_DOUBLE: return bits(rep ? r.GetRepeatedDouble(m, &f, index) : r.GetDouble(m, &f));
      case FieldDescriptor::TYPE_FLOAT: return bits(rep ? r.GetRepeatedFloat(m, &f, index) : r.GetFloat(m, &f));
      case FieldDescriptor::TYPE_FIXED64: return rep ? r.GetRepeatedUInt64(m, &f, index) : r.GetUInt64(m, &f);
      case FieldDescriptor::TYPE_SFIXED64:
        return static_cast<std::uint64_t>(rep ? r.GetRepeatedInt64(m, &f, index) : r.GetInt64(m, &f));
      case FieldDescriptor::TYPE_FIXED32: return rep ? r.GetRepeatedUInt32(m, &f, index) : r.GetUInt32(m, &f);
      case FieldDescriptor::TYPE_SFIXED32:
        return static_cast<std::uint32_t>(rep ? r.GetRepeatedInt32(m, &f, index) : r.GetInt32(m, &f));
      default: return 0;
    }
  }

  // Size (and, with `o`, bytes) of one value without its tag.
  std::size_t scalar(const Message& m, const Reflection& r, const FieldDescriptor& f, int index, int wire, bool emit) {
    if (wire == 1) {
      if (emit) put_fixed64(fixed_value(m, r, f, index));
      return 8;
    }
    if (wire == 5) {
      if (emit) put_fixed32(static_cast<std::uint32_t>(fixed_value(m, r, f, index)));
      return 4;
    }
    std::uint64_t v = varint_value(m, r, f, index);
    if (emit) put_varint(v);
    return varint_size(v);
  }

  std::size_t text(const std::string& value, bool emit) {
    std::string_view data = value;
    std::string repaired;
    if (!is_utf8(data)) {
      repaired = repaired_utf8(data);
      data = repaired;
    }
    if (emit) {
      put_varint(data.size());
      std::memcpy(out, data.data(), data.size());
      out += data.size();
    }
    return varint_size(data.size()) + data.size();
  }

  std::size_t bytes(const std::string& value, bool emit) {
    if (emit) {
      put_varint(value.size());
      std::memcpy(out, value.data(), value.size());
      out += value.size();
    }
    return varint_size(value.size()) + value.size();
  }

  std::size_t nested(const Message& sub, bool emit) {
    if (!emit) {
      std::size_t len = measure(sub);
      return varint_size(len) + len;
    }
    std::size_t len = lengths[cursor];
    put_varint(len);
    write(sub);
    return varint_size(len) + len;
  }

  // Whether a singular field without explicit presence holds its zero value.
  static bool is_zero(const Message& m, const Reflection& r, const FieldDescriptor& f) {
    switch (f.cpp_type()) {
      case FieldDescriptor::CPPTYPE_DOUBLE: return r.GetDouble(m, &f) == 0;
      case FieldDescriptor::CPPTYPE_FLOAT: return r.GetFloat(m, &f) == 0;
      case FieldDescriptor::CPPTYPE_STRING: {
        std::string scratch;
        return r.GetStringReference(m, &f, &scratch).empty();
      }
      default: return false;  // ListFields already leaves out the other zero values
    }
  }

  std::size_t one(const Message& m, const Reflection& r, const FieldDescriptor& f, int index, bool emit) {
    int wire = wire_of(f);
    std::size_t size = varint_size(tag(f.number(), wire));
    if (emit) put_varint(tag(f.number(), wire));
    if (f.cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE) {
      const Message& sub = index >= 0 ? r.GetRepeatedMessage(m, &f, index) : r.GetMessage(m, &f);
      return size + nested(sub, emit);
    }
    if (f.cpp_type() == FieldDescriptor::CPPTYPE_STRING) {
      const std::string& value =
          index >= 0 ? r.GetRepeatedStringReference(m, &f, index, &scratch_) : r.GetStringReference(m, &f, &scratch_);
      return size + (f.type() == FieldDescriptor::TYPE_STRING ? text(value, emit) : bytes(value, emit));
    }
    return size + scalar(m, r, f, index, wire, emit);
  }

  std::size_t fields(const Message& m, char** emit_to) {
    bool emit = emit_to != nullptr;
    const Reflection& r = *m.GetReflection();
    const bool map_entry = m.GetDescriptor()->options().map_entry();
    std::vector<const FieldDescriptor*> set;
    r.ListFields(m, &set);
    std::size_t total = 0;
    for (const FieldDescriptor* fp : set) {
      const FieldDescriptor& f = *fp;
      if (f.is_repeated()) {
        int count = r.FieldSize(m, &f);
        if (f.is_packed()) {
          int wire = wire_of(f);
          std::size_t payload = 0;
          if (wire == 1) {
            payload = 8 * static_cast<std::size_t>(count);
          } else if (wire == 5) {
            payload = 4 * static_cast<std::size_t>(count);
          } else {
            for (int i = 0; i < count; ++i) payload += varint_size(varint_value(m, r, f, i));
          }
          std::uint64_t t = tag(f.number(), 2);
          total += varint_size(t) + varint_size(payload) + payload;
          if (emit) {
            put_varint(t);
            put_varint(payload);
            for (int i = 0; i < count; ++i) scalar(m, r, f, i, wire, true);
          }
          continue;
        }
        for (int i = 0; i < count; ++i) total += one(m, r, f, i, emit);
        continue;
      }
      // Plain scalars without presence are written only when not zero; in a
      // map entry, an empty key or value is left out.
      bool implicit = !f.has_presence() || map_entry;
      if (implicit && f.cpp_type() != FieldDescriptor::CPPTYPE_MESSAGE && is_zero(m, r, f)) continue;
      total += one(m, r, f, -1, emit);
    }
    return total;
  }
};

}  // namespace

std::size_t measure(const Message& message) {
  Encoder encoder;
  return encoder.measure(message);
}

void write(const Message& message, std::string& out) {
  Encoder encoder;
  std::size_t total = encoder.measure(message);
  std::size_t start = out.size();
  out.resize(start + total);
  encoder.out = out.data() + start;
  encoder.write(message);
}

}  // namespace kiv::api_proto::detail
