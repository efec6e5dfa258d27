#pragma once
// The one error of every fallible driver operation.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace kiv::driver_common {

// How other components classify a driver error; in variant order.
enum class DriverErrorCategory : std::uint8_t {
  Unsupported,
  NotFound,
  PermissionDenied,
  InvalidInput,
  StaleObservation,
  RoleMismatch,
  Backend,
};

// "unsupported", "not_found", "permission_denied", "invalid_input",
// "stale_observation", "role_mismatch", "backend".
std::string_view category_name(DriverErrorCategory category);

struct DriverError {
  struct Unsupported {
    std::string operation;
    friend bool operator==(const Unsupported&, const Unsupported&) = default;
  };
  struct NotFound {
    std::string subject;
    friend bool operator==(const NotFound&, const NotFound&) = default;
  };
  struct PermissionDenied {
    std::string permission;  // e.g. "screen_recording", "accessibility"
    std::optional<std::string> detail;
    std::optional<std::string> recovery;
    friend bool operator==(const PermissionDenied&, const PermissionDenied&) = default;
  };
  struct InvalidInput {
    std::string message;
    friend bool operator==(const InvalidInput&, const InvalidInput&) = default;
  };
  // An observation the caller relied on no longer matches the desktop.
  struct StaleObservation {
    std::string message;
    std::optional<std::string> recovery;
    friend bool operator==(const StaleObservation&, const StaleObservation&) = default;
  };
  // The element found does not have the expected role.
  struct RoleMismatch {
    std::string message;
    std::optional<std::string> recovery;
    friend bool operator==(const RoleMismatch&, const RoleMismatch&) = default;
  };
  // Any other platform failure.
  struct Backend {
    std::string message;
    friend bool operator==(const Backend&, const Backend&) = default;
  };

  using Kind = std::variant<Unsupported, NotFound, PermissionDenied, InvalidInput, StaleObservation, RoleMismatch,
                            Backend>;
  Kind kind;

  static DriverError unsupported(std::string operation) { return {Unsupported{std::move(operation)}}; }
  static DriverError not_found(std::string subject) { return {NotFound{std::move(subject)}}; }
  static DriverError permission_denied(std::string permission, std::optional<std::string> detail = std::nullopt,
                                       std::optional<std::string> recovery = std::nullopt) {
    return {PermissionDenied{std::move(permission), std::move(detail), std::move(recovery)}};
  }
  static DriverError invalid_input(std::string message) { return {InvalidInput{std::move(message)}}; }
  static DriverError stale_observation(std::string message, std::optional<std::string> recovery = std::nullopt) {
    return {StaleObservation{std::move(message), std::move(recovery)}};
  }
  static DriverError role_mismatch(std::string message, std::optional<std::string> recovery = std::nullopt) {
    return {RoleMismatch{std::move(message), std::move(recovery)}};
  }
  static DriverError backend(std::string message) { return {Backend{std::move(message)}}; }

  DriverErrorCategory category() const { return static_cast<DriverErrorCategory>(kind.index()); }

  // The display text:
  //   Unsupported       "{operation} is not supported by this driver"
  //   NotFound          "{subject} was not found"
  //   PermissionDenied  "{permission} permission was denied", then
  //                     ": {detail}; recovery: {recovery}", ": {detail}",
  //                     ": {recovery}" or nothing, by which are present
  //   InvalidInput, Backend              the message
  //   StaleObservation, RoleMismatch     the message, then ": {recovery}"
  std::string to_string() const;

  friend bool operator==(const DriverError&, const DriverError&) = default;
};

}  // namespace kiv::driver_common
