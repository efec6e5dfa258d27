#include "wire_check.hpp"

#include <cstdint>
#include <cstring>
#include <vector>

#include "kiv/base/utf8.hpp"

namespace kiv::api_proto::detail {
namespace {

class Checker {
 public:
  Checker(const char* begin, const char* end) : p_(begin), end_(end) {}

  bool top(const MessagePlan& plan) {
    while (p_ < end_) {
      if (!field(plan, kRecursionLimit)) return false;
    }
    return true;
  }

  std::string text() const {
    std::string out;
    for (auto it = context_.begin(); it != context_.end(); ++it) out += **it;
    out += description_;
    return out;
  }

  bool saw_unknown = false;

 private:
  const char* p_;
  const char* end_;
  std::string description_;
  std::vector<const std::string*> context_;  // innermost first

  bool fail(std::string description) {
    description_ = std::move(description);
    return false;
  }

  std::size_t remaining() const { return static_cast<std::size_t>(end_ - p_); }

  bool varint(std::uint64_t& value) {
    if (p_ < end_ && static_cast<unsigned char>(*p_) < 0x80) {  // the common one-byte case
      value = static_cast<unsigned char>(*p_++);
      return true;
    }
    value = 0;
    for (int count = 0; count < 10; ++count) {
      if (p_ >= end_) return fail("invalid varint");
      auto byte = static_cast<unsigned char>(*p_++);
      if (count == 9 && byte >= 0x02) return fail("invalid varint");
      value |= static_cast<std::uint64_t>(byte & 0x7F) << (7 * count);
      if (byte < 0x80) return true;
    }
    return fail("invalid varint");
  }

  bool key(std::uint32_t& number, WireType& wire) {
    std::uint64_t k = 0;
    if (!varint(k)) return false;
    if (k > 0xFFFFFFFFull) return fail("invalid key value: " + std::to_string(k));
    auto type = static_cast<std::uint32_t>(k & 7);
    if (type > 5) return fail("invalid wire type value: " + std::to_string(type));
    number = static_cast<std::uint32_t>(k >> 3);
    if (number == 0) return fail("invalid tag value: 0");
    wire = static_cast<WireType>(type);
    return true;
  }

  // A length prefix whose run must lie inside the input.
  bool length(std::uint64_t& len) {
    if (!varint(len)) return false;
    if (len > remaining()) return fail("buffer underflow");
    return true;
  }

  bool fixed(std::size_t size) {
    if (remaining() < size) return fail("buffer underflow");
    p_ += size;
    return true;
  }

  bool scalar(WireType wire) {
    std::uint64_t ignored = 0;
    switch (wire) {
      case WireType::Varint: return varint(ignored);
      case WireType::SixtyFourBit: return fixed(8);
      case WireType::ThirtyTwoBit: return fixed(4);
      default: return true;
    }
  }

  // One key and its value inside a message whose fields are `plan`.
  bool field(const MessagePlan& plan, int depth) {
    std::uint32_t number = 0;
    WireType wire = WireType::Varint;
    if (!key(number, wire)) return false;
    const FieldPlan& f = plan.field(number);
    if (f.kind == FieldPlan::Kind::Unknown) {
      saw_unknown = true;
      return skip(wire, number, depth);
    }
    if (!value(f, wire, depth)) {
      context_.push_back(&f.context);
      return false;
    }
    return true;
  }

  bool value(const FieldPlan& f, WireType wire, int depth) {
    if (f.packable && wire == WireType::LengthDelimited) {
      std::uint64_t len = 0;
      if (!length(len)) return false;
      const char* limit = p_ + len;
      while (p_ < limit) {
        if (!scalar(f.wire)) return false;
      }
      if (p_ != limit) return fail("delimited length exceeded");
      return true;
    }
    if (wire != f.wire) {
      return fail(std::string("invalid wire type: ") + wire_type_name(wire) + " (expected " + wire_type_name(f.wire) +
                  ")");
    }
    switch (f.kind) {
      case FieldPlan::Kind::Scalar:
        return scalar(wire);
      case FieldPlan::Kind::String:
      case FieldPlan::Kind::Bytes: {
        std::uint64_t len = 0;
        if (!length(len)) return false;
        std::string_view data(p_, static_cast<std::size_t>(len));
        p_ += len;
        if (f.kind == FieldPlan::Kind::String && !is_utf8(data)) {
          return fail("invalid string value: data is not UTF-8 encoded");
        }
        return true;
      }
      case FieldPlan::Kind::Message: {
        if (depth == 0) return fail("recursion limit reached");
        std::uint64_t len = 0;
        if (!length(len)) return false;
        const char* limit = p_ + len;
        while (p_ < limit) {
          if (!field(*f.nested, depth - 1)) return false;
        }
        if (p_ != limit) return fail("delimited length exceeded");
        return true;
      }
      case FieldPlan::Kind::Unknown:
        break;
    }
    return true;
  }

  bool skip(WireType wire, std::uint32_t number, int depth) {
    if (depth == 0) return fail("recursion limit reached");
    switch (wire) {
      case WireType::Varint:
      case WireType::SixtyFourBit:
      case WireType::ThirtyTwoBit:
        return scalar(wire);
      case WireType::LengthDelimited: {
        std::uint64_t len = 0;
        if (!length(len)) return false;
        p_ += len;
        return true;
      }
      case WireType::StartGroup:
        for (;;) {
          std::uint32_t inner = 0;
          WireType inner_wire = WireType::Varint;
          if (!key(inner, inner_wire)) return false;
          if (inner_wire == WireType::EndGroup) {
            if (inner != number) return fail("unexpected end group tag");
            return true;
          }
          if (!skip(inner_wire, inner, depth - 1)) return false;
        }
      case WireType::EndGroup:
        return fail("unexpected end group tag");
    }
    return true;
  }
};

}  // namespace

bool is_utf8(std::string_view text) {
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end) {
    // Runs of ASCII, eight bytes at a time.
    while (end - p >= 8) {
      std::uint64_t chunk;
      std::memcpy(&chunk, p, 8);
      if (chunk & 0x8080808080808080ull) break;
      p += 8;
    }
    if (p >= end) break;
    if (static_cast<unsigned char>(*p) < 0x80) {
      ++p;
      continue;
    }
    std::size_t n = base::valid_utf8_sequence_length(std::string_view(p, static_cast<std::size_t>(end - p)));
    if (n == 0) return false;
    p += n;
  }
  return true;
}

CheckOutcome check_wire(std::string_view bytes, const MessagePlan& plan) {
  Checker checker(bytes.data(), bytes.data() + bytes.size());
  CheckOutcome outcome;
  if (!checker.top(plan)) outcome.error = checker.text();
  outcome.saw_unknown = checker.saw_unknown;
  return outcome;
}

}  // namespace kiv::api_proto::detail
