#include "kiv/cli_invoke/capability_error.hpp"

namespace kiv::cli_invoke {

ClientErrorCategory category_of(GrpcStatusCode code) {
  switch (code) {
    case GrpcStatusCode::PermissionDenied:
    case GrpcStatusCode::Unauthenticated:
      return ClientErrorCategory::PermissionDenied;
    case GrpcStatusCode::Cancelled:
    case GrpcStatusCode::DeadlineExceeded:
    case GrpcStatusCode::Unavailable:
      return ClientErrorCategory::Unavailable;
    case GrpcStatusCode::InvalidArgument:
      return ClientErrorCategory::InvalidInput;
    case GrpcStatusCode::FailedPrecondition:
      return ClientErrorCategory::FailedPrecondition;
    case GrpcStatusCode::NotFound:
      return ClientErrorCategory::NotFound;
    case GrpcStatusCode::AlreadyExists:
    case GrpcStatusCode::Aborted:
      return ClientErrorCategory::Conflict;
    case GrpcStatusCode::Unimplemented:
      return ClientErrorCategory::Unsupported;
    default:
      return ClientErrorCategory::Other;
  }
}

std::string CapabilityError::to_string() const {
  switch (kind.index()) {
    case 0: return std::get<Call>(kind).error.message;
    case 1: return std::get<KeyboardCall>(kind).error.message;
    case 2: return "Runner request is invalid: " + std::get<InvalidRequest>(kind).message;
    default: return "Runner response is invalid: " + std::get<InvalidResponse>(kind).message;
  }
}

}  // namespace kiv::cli_invoke
