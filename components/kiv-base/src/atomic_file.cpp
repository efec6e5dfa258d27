#include <atomic>
#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/rand.h>

#include "kiv/base/atomic_file.hpp"
#include "kiv/base/sha256.hpp"
#include "kiv/base/unique_fd.hpp"

namespace kiv::base {
namespace {

// Unique within this process; O_EXCL guards against the rest.
std::string random_suffix() {
  static std::atomic<unsigned> counter{0};
  std::uint8_t random[6] = {};
  (void)RAND_bytes(random, sizeof random);
  return std::to_string(::getpid()) + "-" + std::to_string(counter++) + "-" + to_hex(random);
}

// Removes the temporary file unless disarmed.
struct TempGuard {
  std::filesystem::path path;
  bool armed = true;
  ~TempGuard() {
    if (armed) ::unlink(path.c_str());
  }
};

}  // namespace

Status<std::string> replace_file_atomically(const std::filesystem::path& target, std::string_view contents,
                                            mode_t mode, bool sync_directory) {
  const std::string shown = target.string();
  if (!target.has_filename()) return err("failed to replace " + shown + ": the path names no file");
  std::filesystem::path folder = target.parent_path();
  if (folder.empty()) folder = ".";

  UniqueFd fd;
  std::filesystem::path temp;
  for (int attempt = 0; attempt < 16 && !fd; ++attempt) {
    temp = folder / ("." + target.filename().string() + ".tmp-" + random_suffix());
    int raw = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (raw >= 0) {
      fd.reset(raw);
    } else if (errno != EEXIST && errno != EINTR) {
      return err("failed to create a temporary file for " + shown + ": " + os_error_text(errno));
    }
  }
  if (!fd) return err("failed to create a temporary file for " + shown + ": too many name collisions");
  TempGuard guard{temp};

  if (auto written = write_all(fd.get(), contents); !written) {
    return err("failed to write " + temp.string() + ": " + written.error());
  }
  if (::fchmod(fd.get(), mode) != 0) return err("failed to set the mode of " + temp.string() + ": " + os_error_text(errno));
  if (::fsync(fd.get()) != 0) return err("failed to flush " + temp.string() + ": " + os_error_text(errno));
  if (auto closed = fd.close(); !closed) return err("failed to close " + temp.string() + ": " + closed.error());
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    return err("failed to rename " + temp.string() + " to " + shown + ": " + os_error_text(errno));
  }
  guard.armed = false;

  if (sync_directory) {
    int raw = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (raw < 0) return err("failed to open folder " + folder.string() + " to flush it: " + os_error_text(errno));
    UniqueFd dir(raw);
    if (::fsync(dir.get()) != 0) return err("failed to flush folder " + folder.string() + ": " + os_error_text(errno));
  }
  return Ok{};
}

}  // namespace kiv::base
