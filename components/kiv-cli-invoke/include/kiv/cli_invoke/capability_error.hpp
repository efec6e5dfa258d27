#pragma once
// Errors of a Runner capability call as invoke failures see them. Kept apart
// so that they can move to the API client component unchanged.

#include <cstdint>
#include <string>
#include <variant>

#include "kiv/driver_common/delivery.hpp"

namespace kiv::cli_invoke {

// gRPC status codes by their wire numbers.
enum class GrpcStatusCode : std::uint8_t {
  Ok = 0,
  Cancelled = 1,
  Unknown = 2,
  InvalidArgument = 3,
  DeadlineExceeded = 4,
  NotFound = 5,
  AlreadyExists = 6,
  PermissionDenied = 7,
  ResourceExhausted = 8,
  FailedPrecondition = 9,
  Aborted = 10,
  OutOfRange = 11,
  Unimplemented = 12,
  Internal = 13,
  Unavailable = 14,
  DataLoss = 15,
  Unauthenticated = 16,
};

// The eight categories a failed daemon call falls into, numbered 0..7.
enum class ClientErrorCategory : std::uint8_t {
  PermissionDenied = 0,
  Unavailable = 1,
  InvalidInput = 2,
  FailedPrecondition = 3,
  NotFound = 4,
  Conflict = 5,
  Unsupported = 6,
  Other = 7,
};

ClientErrorCategory category_of(GrpcStatusCode code);

struct ClientError {
  ClientErrorCategory category = ClientErrorCategory::Other;
  std::string message;

  static ClientError from_status(GrpcStatusCode code, std::string message) {
    return ClientError{category_of(code), std::move(message)};
  }
};

struct CapabilityError {
  struct Call { ClientError error; };
  struct KeyboardCall { ClientError error; kiv::driver_common::KeyboardInputProgress progress; };
  struct InvalidRequest { std::string message; };
  struct InvalidResponse { std::string message; };

  std::variant<Call, KeyboardCall, InvalidRequest, InvalidResponse> kind;

  // The client error's message, or "Runner request is invalid: {}" /
  // "Runner response is invalid: {}".
  std::string to_string() const;
};

}  // namespace kiv::cli_invoke
