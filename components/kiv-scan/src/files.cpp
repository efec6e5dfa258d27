#include "files.hpp"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

#include "kiv/base/quote.hpp"
#include "kiv/base/unique_fd.hpp"

namespace kiv::scan::detail {

namespace {

std::string system_text(int error) { return std::error_code(error, std::generic_category()).message(); }

}  // namespace

kiv::base::Result<std::vector<std::uint8_t>, std::string> read_whole_file(const std::filesystem::path& path) {
  kiv::base::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return kiv::base::err(system_text(errno));
  std::vector<std::uint8_t> bytes;
  struct stat info {};
  // One byte beyond a regular file's size, so that its end is read without
  // growing the buffer.
  if (::fstat(fd.get(), &info) == 0 && S_ISREG(info.st_mode)) bytes.resize(static_cast<std::size_t>(info.st_size) + 1);
  std::size_t size = 0;
  for (;;) {
    if (size == bytes.size()) bytes.resize(std::max<std::size_t>(65536, size * 2));
    ssize_t got = ::read(fd.get(), bytes.data() + size, bytes.size() - size);
    if (got < 0) {
      if (errno == EINTR) continue;
      return kiv::base::err(system_text(errno));
    }
    if (got == 0) break;
    size += static_cast<std::size_t>(got);
  }
  bytes.resize(size);
  return bytes;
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
