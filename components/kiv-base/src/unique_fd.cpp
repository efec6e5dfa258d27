#include <cerrno>
#include <cstring>

#include <unistd.h>

#include "kiv/base/unique_fd.hpp"

namespace kiv::base {

void UniqueFd::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

Status<> UniqueFd::close() {
  int fd = release();
  if (fd < 0) return Ok{};
  // Linux releases the descriptor even when close fails; never retry.
  if (::close(fd) != 0 && errno != EINTR) return err(os_error_text(errno));
  return Ok{};
}

std::string os_error_text(int errnum) {
  char buffer[256];
  const char* text = strerror_r(errnum, buffer, sizeof buffer);  // GNU variant
  return std::string(text) + " (os error " + std::to_string(errnum) + ")";
}

Status<> write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t written = ::write(fd, data.data(), data.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return err(os_error_text(errno));
    }
    data.remove_prefix(static_cast<std::size_t>(written));
  }
  return Ok{};
}

}  // namespace kiv::base
