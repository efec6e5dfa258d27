#include "kiv/daemon/errors.hpp"

namespace kiv::daemon {

using kiv::http::rpc::Code;

std::string ControlError::to_string() const {
  switch (kind_) {
    case Kind::IdentityGenerationFailed: return "failed to generate control-plane identity: " + payload_;
    case Kind::InvalidArgument: return "invalid control-plane argument: " + payload_;
    case Kind::UnknownDevice: return "unknown Device: " + payload_;
    case Kind::UnknownRun: return "unknown Run: " + payload_;
    case Kind::UnknownRunner: return "unknown Runner: " + payload_;
    case Kind::NoRunnerProvider: return "no RunnerProvider is registered for RunnerClass: " + payload_;
    case Kind::RunnerOperationFailed: return "Runner operation failed: " + payload_;
    case Kind::LimitReached: return payload_;
  }
  return payload_;
}

Code ControlError::code() const {
  switch (kind_) {
    case Kind::IdentityGenerationFailed: return Code::internal;
    case Kind::InvalidArgument:
    case Kind::UnknownDevice: return Code::invalid_argument;
    case Kind::UnknownRun:
    case Kind::UnknownRunner: return Code::not_found;
    case Kind::NoRunnerProvider: return Code::unimplemented;
    case Kind::RunnerOperationFailed: return Code::unavailable;
    case Kind::LimitReached: return Code::resource_exhausted;
  }
  return Code::unknown;
}

std::string PairingError::to_string() const {
  switch (kind_) {
    case Kind::NotConfigured: return "pairing is not configured";
    case Kind::InvalidRequest: return "pairing request is invalid: " + payload_;
    case Kind::InvalidToken: return "pairing token is invalid, expired, or has already been consumed";
    case Kind::DeviceNotFound: return "paired Device was not found: " + payload_;
    case Kind::AmbiguousSelector: return "paired Device selector is ambiguous: " + payload_;
    case Kind::CredentialNotActive: return "Device credential is not paired or has been revoked";
    case Kind::PersistenceFailed: return "pairing persistence failed: " + payload_;
    case Kind::NotPermitted: return "pairing administration is reserved for the local owner";
  }
  return payload_;
}

Code PairingError::code() const {
  switch (kind_) {
    case Kind::NotConfigured: return Code::unimplemented;
    case Kind::InvalidRequest: return Code::invalid_argument;
    case Kind::InvalidToken:
    case Kind::CredentialNotActive: return Code::unauthenticated;
    case Kind::DeviceNotFound: return Code::not_found;
    case Kind::AmbiguousSelector: return Code::failed_precondition;
    case Kind::PersistenceFailed: return Code::internal;
    case Kind::NotPermitted: return Code::permission_denied;
  }
  return Code::unknown;
}

kiv::http::rpc::Status map_control_error(ControlError error) {
  return kiv::http::rpc::Status::with(error.code(), error.to_string());
}

kiv::http::rpc::Status pairing_status(PairingError error) {
  return kiv::http::rpc::Status::with(error.code(), error.to_string());
}

}  // namespace kiv::daemon
