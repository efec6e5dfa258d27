#include "kiv/client/runner/capability_error.hpp"

namespace kiv::client::runner {

const kiv::error::ClientError* CapabilityError::client_error() const {
  if (const auto* s = std::get_if<StatusKind>(&kind_)) return &s->error;
  if (const auto* k = std::get_if<KeyboardKind>(&kind_)) return &k->error;
  return nullptr;
}

const kiv::driver_common::KeyboardInputProgress* CapabilityError::progress() const {
  const auto* k = std::get_if<KeyboardKind>(&kind_);
  return k != nullptr ? &k->progress : nullptr;
}

const std::string* CapabilityError::message() const {
  if (const auto* r = std::get_if<RequestKind>(&kind_)) return &r->message;
  if (const auto* r = std::get_if<ResponseKind>(&kind_)) return &r->message;
  return nullptr;
}

std::string CapabilityError::to_string() const {
  if (const auto* r = std::get_if<RequestKind>(&kind_)) return "Runner request is invalid: " + r->message;
  if (const auto* r = std::get_if<ResponseKind>(&kind_)) return "Runner response is invalid: " + r->message;
  return client_error()->message();
}

CapabilityError capability_status(::grpc::Status status) {
  return CapabilityError::status(kiv::error::ClientError::from_status(kCapabilityOperation, kiv::error::from_grpc(status)));
}

}  // namespace kiv::client::runner
