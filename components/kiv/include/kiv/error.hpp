#pragma once
// The one shape of a failed daemon call: the operation's label, the status
// kept whole, and a coarse category.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <grpcpp/support/status.h>

namespace kiv::error {

// A gRPC status as this library keeps it. The code is a plain integer, so
// OK and codes the framework does not know can be held.
struct GrpcStatus {
  GrpcStatus() = default;
  GrpcStatus(int status_code, std::string status_message = {})
      : code(status_code), message(std::move(status_message)) {}

  int code = 0;
  std::string message;
  std::string details;
  std::vector<std::pair<std::string, std::string>> metadata;
  std::optional<std::string> source;

  // "code: '{}'", then ", message: {}" (quoted) when the message is not
  // empty, then ", source: {}" when a source is attached.
  std::string to_string() const;
};

// A status of gRPC C++ as this library keeps it (it carries no source).
GrpcStatus from_grpc(const ::grpc::Status& status);

namespace code {
inline constexpr int Ok = 0, Cancelled = 1, Unknown = 2, InvalidArgument = 3, DeadlineExceeded = 4, NotFound = 5,
                     AlreadyExists = 6, PermissionDenied = 7, ResourceExhausted = 8, FailedPrecondition = 9,
                     Aborted = 10, OutOfRange = 11, Unimplemented = 12, Internal = 13, Unavailable = 14,
                     DataLoss = 15, Unauthenticated = 16;
}

// The daemon's answer (UNAVAILABLE) to a call while it shuts down.
inline constexpr const char* kDaemonShuttingDown = "the KIV daemon is shutting down";
inline bool is_daemon_shutting_down(const GrpcStatus& status) {
  return status.code == code::Unavailable && status.message == kDaemonShuttingDown;
}

// The description of a status code; codes outside 0 to 16 are "Unknown
// error".
std::string_view code_description(int code);

enum class ClientErrorCategory {
  PermissionDenied,
  Unavailable,
  InvalidArgument,
  FailedPrecondition,
  NotFound,
  Conflict,
  Unimplemented,
  Internal,
};

ClientErrorCategory category_of(int code);

class ClientError {
 public:
  static ClientError from_status(std::string_view operation, GrpcStatus status);

  const std::string& message() const { return message_; }
  const GrpcStatus& status() const { return status_; }
  ClientErrorCategory category() const { return category_; }
  const std::string& to_string() const { return message_; }

 private:
  ClientError(std::string message, GrpcStatus status, ClientErrorCategory category)
      : message_(std::move(message)), status_(std::move(status)), category_(category) {}
  std::string message_;
  GrpcStatus status_;
  ClientErrorCategory category_;
};

}  // namespace kiv::error
