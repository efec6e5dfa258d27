#pragma once
// The error of every Runner capability operation.

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <grpcpp/support/status.h>

#include "kiv/base/result.hpp"
#include "kiv/driver_common/delivery.hpp"
#include "kiv/error.hpp"

namespace kiv::client::runner {

class CapabilityError {
 public:
  enum class Kind : std::uint8_t { Status, KeyboardProgress, InvalidRequest, InvalidResponse };

  static CapabilityError status(kiv::error::ClientError error) { return CapabilityError(StatusKind{std::move(error)}); }
  static CapabilityError keyboard_progress(kiv::error::ClientError error,
                                           kiv::driver_common::KeyboardInputProgress progress) {
    return CapabilityError(KeyboardKind{std::move(error), std::move(progress)});
  }
  static CapabilityError invalid_request(std::string message) { return CapabilityError(RequestKind{std::move(message)}); }
  static CapabilityError invalid_response(std::string message) {
    return CapabilityError(ResponseKind{std::move(message)});
  }

  Kind kind() const { return static_cast<Kind>(kind_.index()); }
  // The ClientError of the first two kinds.
  const kiv::error::ClientError* client_error() const;
  const kiv::driver_common::KeyboardInputProgress* progress() const;
  // The message of the last two kinds.
  const std::string* message() const;

  std::string to_string() const;

 private:
  struct StatusKind {
    kiv::error::ClientError error;
  };
  struct KeyboardKind {
    kiv::error::ClientError error;
    kiv::driver_common::KeyboardInputProgress progress;
  };
  struct RequestKind {
    std::string message;
  };
  struct ResponseKind {
    std::string message;
  };
  template <typename K>
  explicit CapabilityError(K kind) : kind_(std::move(kind)) {}
  std::variant<StatusKind, KeyboardKind, RequestKind, ResponseKind> kind_;
};

template <typename T>
using CapabilityResult = kiv::base::Result<T, CapabilityError>;

inline constexpr std::string_view kCapabilityOperation = "Runner capability RPC";

// A failed call's status as the Status kind.
CapabilityError capability_status(::grpc::Status status);

template <typename T>
CapabilityResult<T> required(std::optional<T> value, std::string_view message) {
  if (!value) return kiv::base::err(CapabilityError::invalid_response(std::string(message)));
  return std::move(*value);
}

// A present message part, or InvalidResponse with `message`.
template <typename T>
CapabilityResult<const T*> required_part(bool present, const T& part, std::string_view message) {
  if (!present) return kiv::base::err(CapabilityError::invalid_response(std::string(message)));
  return &part;
}

}  // namespace kiv::client::runner
