#pragma once
// How an invoke command fails: a code from a closed list, a message and, for
// keyboard sequences, how far the sequence got.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "kiv/base/json.hpp"
#include "kiv/cli_invoke/capability_error.hpp"
#include "kiv/driver_common/delivery.hpp"
#include "kiv/driver_common/error.hpp"

namespace kiv::cli_invoke {

enum class FailureCode : std::uint8_t {
  CommandFailed = 0,
  InvalidTarget = 1,
  NotFound = 2,
  Unsupported = 3,
  PermissionDenied = 4,
  InvalidInput = 5,
  StaleObservation = 6,
  RoleMismatch = 7,
  Backend = 8,
};

// "command_failed", "invalid_target", …
std::string_view failure_code_name(FailureCode code);
void to_json(kiv::base::Json& out, FailureCode code);

struct InvokeFailure {
  std::string message;
  std::optional<kiv::driver_common::KeyboardInputProgress> keyboard_progress;
  FailureCode code = FailureCode::CommandFailed;

  static InvokeFailure make(FailureCode code, std::string message) {
    return InvokeFailure{std::move(message), std::nullopt, code};
  }
  static InvokeFailure from(const kiv::driver_common::DriverError& error);
  static InvokeFailure from(kiv::driver_common::KeyboardInputError error);
  static InvokeFailure from(CapabilityError error);

  const std::string& to_string() const { return message; }
};

// {"code":…,"message":…} plus "keyboard_progress" only when present.
void to_json(kiv::base::Json& out, const InvokeFailure& failure);

FailureCode failure_code_of(const kiv::driver_common::DriverError& error);
FailureCode failure_code_of(ClientErrorCategory category);

}  // namespace kiv::cli_invoke
