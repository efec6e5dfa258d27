#include "kiv/http/inherited.hpp"

#include <fcntl.h>

#include <cerrno>
#include <cstdlib>

#include "kiv/base/parse_int.hpp"
#include "kiv/base/utf8.hpp"

namespace kiv::http {

namespace {

bool valid_text(std::string_view text) {
  while (!text.empty()) {
    std::size_t length = kiv::base::valid_utf8_sequence_length(text);
    if (length == 0) return false;
    text.remove_prefix(length);
  }
  return true;
}

}  // namespace

kiv::base::Result<kiv::base::UniqueFd, std::string> inherited_transport() {
  using kiv::base::err;
  const std::string name = kRunnerIpcVariable;
  const char* value = std::getenv(kRunnerIpcVariable);
  if (value == nullptr || !valid_text(value)) return err(name + " is required");
  auto number = kiv::base::parse_i32(value);
  if (!number) return err("invalid " + name + ": " + number.error());
  if (*number != kInheritedDescriptor)
    return err(name + " must name inherited descriptor " + std::to_string(kInheritedDescriptor));
  int copy = ::fcntl(kInheritedDescriptor, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return err("failed to duplicate inherited Runner descriptor: " + kiv::base::os_error_text(errno));
  kiv::base::UniqueFd owned(copy);
  // Descriptor 3 stays open, but no child process inherits it.
  if (int flags = ::fcntl(kInheritedDescriptor, F_GETFD); flags >= 0)
    ::fcntl(kInheritedDescriptor, F_SETFD, flags | FD_CLOEXEC);
  int flags = ::fcntl(copy, F_GETFL);
  if (flags < 0 || ::fcntl(copy, F_SETFL, flags | O_NONBLOCK) < 0)
    return err("failed to configure inherited Runner stream: " + kiv::base::os_error_text(errno));
  return owned;
}

}  // namespace kiv::http
