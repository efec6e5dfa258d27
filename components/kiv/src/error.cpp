#include "kiv/error.hpp"

#include "kiv/base/quote.hpp"

namespace kiv::error {

std::string_view code_description(int code) {
  switch (code) {
    case code::Ok: return "The operation completed successfully";
    case code::Cancelled: return "The operation was cancelled";
    case code::Unknown: return "Unknown error";
    case code::InvalidArgument: return "Client specified an invalid argument";
    case code::DeadlineExceeded: return "Deadline expired before operation could complete";
    case code::NotFound: return "Some requested entity was not found";
    case code::AlreadyExists: return "Some entity that we attempted to create already exists";
    case code::PermissionDenied: return "The caller does not have permission to execute the specified operation";
    case code::ResourceExhausted: return "Some resource has been exhausted";
    case code::FailedPrecondition: return "The system is not in a state required for the operation's execution";
    case code::Aborted: return "The operation was aborted";
    case code::OutOfRange: return "Operation was attempted past the valid range";
    case code::Unimplemented: return "Operation is not implemented or not supported";
    case code::Internal: return "Internal error";
    case code::Unavailable: return "The service is currently unavailable";
    case code::DataLoss: return "Unrecoverable data loss or corruption";
    case code::Unauthenticated: return "The request does not have valid authentication credentials";
    default: return "Unknown error";
  }
}

std::string GrpcStatus::to_string() const {
  std::string out = "code: '";
  out += code_description(code);
  out += "'";
  if (!message.empty()) {
    out += ", message: ";
    out += kiv::base::debug_quote(message);
  }
  if (source) {
    out += ", source: ";
    out += *source;
  }
  return out;
}

GrpcStatus from_grpc(const ::grpc::Status& status) {
  GrpcStatus out(static_cast<int>(status.error_code()), status.error_message());
  out.details = status.error_details();
  return out;
}

ClientErrorCategory category_of(int code) {
  switch (code) {
    case code::PermissionDenied:
    case code::Unauthenticated: return ClientErrorCategory::PermissionDenied;
    case code::Cancelled:
    case code::DeadlineExceeded:
    case code::Unavailable: return ClientErrorCategory::Unavailable;
    case code::InvalidArgument: return ClientErrorCategory::InvalidArgument;
    case code::FailedPrecondition: return ClientErrorCategory::FailedPrecondition;
    case code::NotFound: return ClientErrorCategory::NotFound;
    case code::AlreadyExists:
    case code::Aborted: return ClientErrorCategory::Conflict;
    case code::Unimplemented: return ClientErrorCategory::Unimplemented;
    default: return ClientErrorCategory::Internal;
  }
}

ClientError ClientError::from_status(std::string_view operation, GrpcStatus status) {
  std::string message(operation);
  message += " failed: ";
  message += status.to_string();
  ClientErrorCategory category = category_of(status.code);
  return ClientError(std::move(message), std::move(status), category);
}

}  // namespace kiv::error
