#include "kiv/cli_invoke/routed_error.hpp"

namespace kiv::cli_invoke {

CapabilityError from_routed(const kiv::network::RunnerCallError& error) {
  using Kind = kiv::network::RunnerCallError::Kind;
  const auto code = error.grpc_code >= 0 && error.grpc_code <= 16 ? static_cast<GrpcStatusCode>(error.grpc_code)
                                                                  : GrpcStatusCode::Unknown;
  switch (error.kind) {
    case Kind::Status: return CapabilityError{CapabilityError::Call{ClientError::from_status(code, error.message)}};
    case Kind::KeyboardProgress: {
      // A list the desktop failed part done comes ABORTED, so that no client
      // retries it on its own: the failure is the desktop's, as in-process.
      auto failed = ClientError::from_status(code, error.message);
      if (code == GrpcStatusCode::Aborted) failed.category = ClientErrorCategory::Other;
      return CapabilityError{CapabilityError::KeyboardCall{std::move(failed), error.progress}};
    }
    case Kind::InvalidRequest: return CapabilityError{CapabilityError::InvalidRequest{error.message}};
    case Kind::InvalidResponse: break;
  }
  return CapabilityError{CapabilityError::InvalidResponse{error.message}};
}

}  // namespace kiv::cli_invoke
