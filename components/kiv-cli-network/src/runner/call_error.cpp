#include "kiv/cli_network/runner/call_error.hpp"

namespace kiv::cli_network::runner {

kiv::network::RunnerCallError to_plain(const kiv::client::runner::CapabilityError& error) {
  using Kind = kiv::network::RunnerCallError::Kind;
  kiv::network::RunnerCallError plain;
  plain.kind = static_cast<Kind>(error.kind());
  if (const auto* client = error.client_error()) {
    plain.message = client->message();
    plain.grpc_code = client->status().code;
  }
  if (const auto* progress = error.progress()) plain.progress = *progress;
  if (const auto* message = error.message()) plain.message = *message;
  return plain;
}

}  // namespace kiv::cli_network::runner
