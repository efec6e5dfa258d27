#include "files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "kiv/base/quote.hpp"

namespace kiv::scan::detail {

namespace {

std::string system_text(int error) { return std::error_code(error, std::generic_category()).message(); }

}  // namespace

kiv::base::Result<kiv::base::UniqueFd, std::string> open_regular(const std::filesystem::path& path) {
  // Without blocking: opening a FIFO would wait for a writer; a terminal
  // never becomes the controlling one.
  kiv::base::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  struct stat info {};
  if (!fd) {
    // A socket cannot be opened at all: say what it is rather than ENXIO.
    const int error = errno;
    if (::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode))
      return kiv::base::err("not a regular file: " + display(path));
    return kiv::base::err(system_text(error));
  }
  if (::fstat(fd.get(), &info) != 0) return kiv::base::err(system_text(errno));
  if (S_ISDIR(info.st_mode)) return kiv::base::err(system_text(EISDIR));
  if (!S_ISREG(info.st_mode)) return kiv::base::err("not a regular file: " + display(path));
  int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return kiv::base::err(system_text(errno));
  return fd;
}

kiv::base::Result<std::vector<std::uint8_t>, std::string> read_limited(const std::filesystem::path& path,
                                                                       std::uint64_t limit) {
  auto fd = open_regular(path);
  if (!fd) return kiv::base::err(std::move(fd).error());
  auto too_large = [&] {
    return kiv::base::err(display(path) + " is larger than the " + std::to_string(limit >> 20) + " MiB limit");
  };
  struct stat info {};
  if (::fstat(fd->get(), &info) != 0) return kiv::base::err(system_text(errno));
  if (static_cast<std::uint64_t>(info.st_size) > limit) return too_large();
  // One byte beyond the size, so that the end is seen without growing.
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(info.st_size) + 1);
  std::size_t size = 0;
  for (;;) {
    if (size == bytes.size()) {
      if (size > limit) return too_large();  // it grew while read
      bytes.resize(std::min<std::uint64_t>(limit + 1, size * 2));
    }
    ssize_t got = ::read(fd->get(), bytes.data() + size, bytes.size() - size);
    if (got < 0) {
      if (errno == EINTR) continue;
      return kiv::base::err(system_text(errno));
    }
    if (got == 0) break;
    size += static_cast<std::size_t>(got);
  }
  if (size > limit) return too_large();
  bytes.resize(size);
  return bytes;
}

std::string special_file_kind(mode_t mode) {
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "a special file";
}

bool is_regular_file(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(path, error) && !error;
}

bool is_directory(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::is_directory(path, error) && !error;
}

std::string display(const std::filesystem::path& path) { return kiv::base::lossy_utf8(path.native()); }

}  // namespace kiv::scan::detail
