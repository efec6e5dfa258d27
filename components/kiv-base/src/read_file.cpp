#include "kiv/base/read_file.hpp"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "kiv/base/unique_fd.hpp"

namespace kiv::base {

std::string ReadFileError::to_string() const {
  if (kind == Kind::NotRegularFile) return "it is not a regular file";
  return os_error_text(system_error);
}

Result<UniqueFd, ReadFileError> open_regular_file(const std::filesystem::path& path) {
  // Non-blocking, so that a FIFO in its place is refused rather than waited
  // on, and never a controlling terminal.
  int raw;
  do {
    raw = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  } while (raw < 0 && errno == EINTR);
  if (raw < 0) {
    // A socket cannot be opened at all: say what it is rather than ENXIO.
    const int error = errno;
    struct stat named{};
    if (::stat(path.c_str(), &named) == 0 && !S_ISREG(named.st_mode) && !S_ISDIR(named.st_mode))
      return err(ReadFileError{ReadFileError::Kind::NotRegularFile});
    return err(ReadFileError::system(error));
  }
  UniqueFd fd(raw);
  struct stat info{};
  if (::fstat(fd.get(), &info) != 0) return err(ReadFileError::system(errno));
  if (S_ISDIR(info.st_mode)) return err(ReadFileError::system(EISDIR));
  if (!S_ISREG(info.st_mode)) return err(ReadFileError{ReadFileError::Kind::NotRegularFile});
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return err(ReadFileError::system(errno));
  return fd;
}

Result<std::string, ReadFileError> read_whole_file(const std::filesystem::path& path) {
  auto fd = open_regular_file(path);
  if (!fd) return err(fd.error());
  auto text = read_all(fd->get());
  if (!text) return err(ReadFileError::system(text.error()));
  return std::move(text).value();
}

Result<std::string, int> read_all(int fd) {
  std::string text;
  char buffer[65536];
  for (;;) {
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return err(errno);
    }
    if (got == 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  return text;
}

}  // namespace kiv::base
