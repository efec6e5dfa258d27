#include "kiv/cli_invoke/failure.hpp"

#include <array>

namespace kiv::cli_invoke {

using kiv::driver_common::DriverError;
using kiv::driver_common::KeyboardInputError;

std::string_view failure_code_name(FailureCode code) {
  static constexpr std::array<std::string_view, 9> kNames = {
      "command_failed", "invalid_target", "not_found", "unsupported", "permission_denied",
      "invalid_input",  "stale_observation", "role_mismatch", "backend"};
  return kNames.at(static_cast<std::size_t>(code));
}

void to_json(kiv::base::Json& out, FailureCode code) { out = std::string(failure_code_name(code)); }

FailureCode failure_code_of(const DriverError& error) {
  static constexpr std::array<FailureCode, 7> kByKind = {
      FailureCode::Unsupported,      FailureCode::NotFound,         FailureCode::PermissionDenied,
      FailureCode::InvalidInput,     FailureCode::StaleObservation, FailureCode::RoleMismatch,
      FailureCode::Backend};
  return kByKind.at(static_cast<std::size_t>(error.category()));
}

FailureCode failure_code_of(ClientErrorCategory category) {
  switch (category) {
    case ClientErrorCategory::PermissionDenied: return FailureCode::PermissionDenied;
    case ClientErrorCategory::InvalidInput: return FailureCode::InvalidInput;
    case ClientErrorCategory::FailedPrecondition: return FailureCode::StaleObservation;
    case ClientErrorCategory::NotFound: return FailureCode::NotFound;
    case ClientErrorCategory::Conflict: return FailureCode::StaleObservation;
    case ClientErrorCategory::Unsupported: return FailureCode::Unsupported;
    case ClientErrorCategory::Unavailable:
    case ClientErrorCategory::Other: break;
  }
  return FailureCode::Backend;
}

InvokeFailure InvokeFailure::from(const DriverError& error) {
  return make(failure_code_of(error), error.to_string());
}

InvokeFailure InvokeFailure::from(KeyboardInputError error) {
  InvokeFailure failure = make(failure_code_of(error.error), error.to_string());
  failure.keyboard_progress = std::move(error.progress);
  return failure;
}

InvokeFailure InvokeFailure::from(CapabilityError error) {
  std::string message = error.to_string();
  if (auto* call = std::get_if<CapabilityError::Call>(&error.kind)) {
    return make(failure_code_of(call->error.category), std::move(message));
  }
  if (auto* keyboard = std::get_if<CapabilityError::KeyboardCall>(&error.kind)) {
    InvokeFailure failure = make(failure_code_of(keyboard->error.category), std::move(message));
    failure.keyboard_progress = std::move(keyboard->progress);
    return failure;
  }
  return make(FailureCode::Backend, std::move(message));
}

void to_json(kiv::base::Json& out, const InvokeFailure& failure) {
  out = kiv::base::Json::object();
  out["code"] = failure.code;
  out["message"] = failure.message;
  if (failure.keyboard_progress) out["keyboard_progress"] = *failure.keyboard_progress;
}

}  // namespace kiv::cli_invoke
