#pragma once
// The failure every platform call reports.

#include <string>

#include "kiv/base/result.hpp"

namespace kiv::platform {

enum class ErrorKind {
  unavailable,       // no desktop session (no display, lost connection)
  not_found,         // the window, process or display named does not exist
  timed_out,         // the desktop did not answer in time
  unsupported,       // the desktop lacks the extension or window-manager feature
  invalid_argument,  // the request cannot be expressed (unknown key code, bad region)
  failed,            // the desktop refused the request
  out_of_memory,     // memory ran out (an allocation, a new thread's stack)
};

struct Error {
  ErrorKind kind = ErrorKind::failed;
  std::string message;        // what failed, without a final period
  std::string recovery_hint;  // imperative, may be empty
  friend bool operator==(const Error&, const Error&) = default;
};

template <typename T>
using Result = kiv::base::Result<T, Error>;
using Status = kiv::base::Status<Error>;

inline kiv::base::Err<Error> fail(ErrorKind kind, std::string message, std::string recovery_hint = {}) {
  return kiv::base::err(Error{kind, std::move(message), std::move(recovery_hint)});
}

inline Status ok() { return kiv::base::Ok{}; }

}  // namespace kiv::platform
