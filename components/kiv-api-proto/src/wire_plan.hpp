#pragma once
// Per message type, what the strict decoder needs to know about each field
// number: the wire type it must arrive with, whether a packed run is also
// accepted, whether its bytes must be UTF-8, and the nested plan.

#include <cstdint>
#include <string>
#include <vector>

namespace google::protobuf {
class Descriptor;
}  // namespace google::protobuf

namespace kiv::api_proto::detail {

enum class WireType : std::uint8_t {
  Varint = 0,
  SixtyFourBit = 1,
  LengthDelimited = 2,
  StartGroup = 3,
  EndGroup = 4,
  ThirtyTwoBit = 5,
};

const char* wire_type_name(WireType type);

struct MessagePlan;

struct FieldPlan {
  enum class Kind : std::uint8_t { Unknown, Scalar, String, Bytes, Message };
  Kind kind = Kind::Unknown;
  WireType wire = WireType::Varint;
  bool packable = false;  // repeated number: a length-delimited packed run is accepted too
  const MessagePlan* nested = nullptr;
  std::string context;    // "Message.field: "
};

struct MessagePlan {
  std::vector<FieldPlan> fields;  // indexed by field number; Unknown when not declared
  const FieldPlan& field(std::uint32_t number) const;
};

// The plan of a message type, built once per type and kept for the process.
const MessagePlan& plan_for(const google::protobuf::Descriptor* descriptor);

}  // namespace kiv::api_proto::detail
