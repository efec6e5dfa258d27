#pragma once
// The error of a call a routed Runner makes, as plain values: the kind of
// the client library's capability error, its text and, for failed calls,
// the gRPC status code and the keyboard progress.

#include <cstdint>
#include <string>

#include "kiv/driver_common/delivery.hpp"

namespace kiv::network {

struct RunnerCallError {
  enum class Kind : std::uint8_t { Status, KeyboardProgress, InvalidRequest, InvalidResponse };
  Kind kind = Kind::Status;
  // The client error's message, or the request/response text without prefix.
  std::string message;
  // The status code number of the first two kinds.
  int grpc_code = 2;
  // The second kind's.
  kiv::driver_common::KeyboardInputProgress progress;
};

}  // namespace kiv::network
