#pragma once
// The strict pass over the bytes that runs before the generated parser: it
// gives the decoder's failure texts, in their order of checks, with the
// context entries of the known fields the failure lies in.

#include <optional>
#include <string>
#include <string_view>

#include "wire_plan.hpp"

namespace kiv::api_proto::detail {

inline constexpr int kRecursionLimit = 100;

struct CheckOutcome {
  std::optional<std::string> error;  // the text after "failed to decode Protobuf message: "
  bool saw_unknown = false;          // an undeclared field number was skipped
};

CheckOutcome check_wire(std::string_view bytes, const MessagePlan& plan);

// True when `text` is valid UTF-8.
bool is_utf8(std::string_view text);

}  // namespace kiv::api_proto::detail
