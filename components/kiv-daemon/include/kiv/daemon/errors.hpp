#pragma once
// The two errors the daemon's interfaces answer with, their fixed texts and
// the gRPC statuses they become.

#include <string>
#include <utility>

#include "kiv/http/rpc.hpp"

namespace kiv::daemon {

// The error of every Control operation.
class ControlError {
 public:
  // In this order; the text and code of each are those of its factory.
  enum class Kind {
    IdentityGenerationFailed,  // "failed to generate control-plane identity: {}", INTERNAL
    InvalidArgument,           // "invalid control-plane argument: {}", INVALID_ARGUMENT
    UnknownDevice,             // "unknown Device: {}", INVALID_ARGUMENT
    UnknownRun,                // "unknown Run: {}", NOT_FOUND
    UnknownRunner,             // "unknown Runner: {}", NOT_FOUND
    NoRunnerProvider,          // "no RunnerProvider is registered for RunnerClass: {}", UNIMPLEMENTED
    RunnerOperationFailed,     // "Runner operation failed: {}", UNAVAILABLE
    LimitReached,              // "{}", RESOURCE_EXHAUSTED: the text names the limit
  };

  static ControlError identity_generation_failed(std::string cause) { return {Kind::IdentityGenerationFailed, std::move(cause)}; }
  static ControlError invalid_argument(std::string reason) { return {Kind::InvalidArgument, std::move(reason)}; }
  static ControlError unknown_device(std::string device_id) { return {Kind::UnknownDevice, std::move(device_id)}; }
  static ControlError unknown_run(std::string run_id) { return {Kind::UnknownRun, std::move(run_id)}; }
  static ControlError unknown_runner(std::string runner_id) { return {Kind::UnknownRunner, std::move(runner_id)}; }
  static ControlError no_runner_provider(std::string runner_class) { return {Kind::NoRunnerProvider, std::move(runner_class)}; }
  static ControlError runner_operation_failed(std::string cause) { return {Kind::RunnerOperationFailed, std::move(cause)}; }
  static ControlError limit_reached(std::string text) { return {Kind::LimitReached, std::move(text)}; }

  Kind kind() const { return kind_; }
  // What fills the placeholder of the text.
  const std::string& payload() const { return payload_; }
  std::string to_string() const;
  kiv::http::rpc::Code code() const;

  friend bool operator==(const ControlError&, const ControlError&) = default;

 private:
  ControlError(Kind kind, std::string payload) : kind_(kind), payload_(std::move(payload)) {}
  Kind kind_;
  std::string payload_;
};

// The error of every Pairing operation.
class PairingError {
 public:
  enum class Kind {
    NotConfigured,        // "pairing is not configured", UNIMPLEMENTED
    InvalidRequest,       // "pairing request is invalid: {}", INVALID_ARGUMENT
    InvalidToken,         // "pairing token is invalid, expired, or has already been consumed", UNAUTHENTICATED
    DeviceNotFound,       // "paired Device was not found: {}", NOT_FOUND
    AmbiguousSelector,    // "paired Device selector is ambiguous: {}", FAILED_PRECONDITION
    CredentialNotActive,  // "Device credential is not paired or has been revoked", UNAUTHENTICATED
    PersistenceFailed,    // "pairing persistence failed: {}", INTERNAL
    NotPermitted,         // "pairing administration is reserved for the local owner", PERMISSION_DENIED
  };

  static PairingError not_configured() { return {Kind::NotConfigured, {}}; }
  static PairingError invalid_request(std::string reason) { return {Kind::InvalidRequest, std::move(reason)}; }
  static PairingError invalid_token() { return {Kind::InvalidToken, {}}; }
  static PairingError device_not_found(std::string selector) { return {Kind::DeviceNotFound, std::move(selector)}; }
  static PairingError ambiguous_selector(std::string selector) { return {Kind::AmbiguousSelector, std::move(selector)}; }
  static PairingError credential_not_active() { return {Kind::CredentialNotActive, {}}; }
  static PairingError persistence_failed(std::string cause) { return {Kind::PersistenceFailed, std::move(cause)}; }
  static PairingError not_permitted() { return {Kind::NotPermitted, {}}; }

  Kind kind() const { return kind_; }
  // What fills the placeholder of the text; empty for the cases without one.
  const std::string& payload() const { return payload_; }
  std::string to_string() const;
  kiv::http::rpc::Code code() const;

  friend bool operator==(const PairingError&, const PairingError&) = default;

 private:
  PairingError(Kind kind, std::string payload) : kind_(kind), payload_(std::move(payload)) {}
  Kind kind_;
  std::string payload_;
};

// The status an adapter answers with: the error's code and its text as the
// message; no details, no metadata.
kiv::http::rpc::Status map_control_error(ControlError error);
kiv::http::rpc::Status pairing_status(PairingError error);

}  // namespace kiv::daemon
