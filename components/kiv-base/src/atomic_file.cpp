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

using Step = AtomicWriteStep;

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

Err<AtomicWriteError> failed(Step step, int errnum, std::string what) {
  return err(AtomicWriteError{step, errnum, std::move(what) + ": " + os_error_text(errnum)});
}

int open_exclusive(const std::filesystem::path& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

int write_everything(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t written = ::write(fd, data.data(), data.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

int flush_with_fsync(int fd) { return ::fsync(fd) == 0 ? 0 : errno; }

}  // namespace

Status<AtomicWriteError> replace_file_atomically(const std::filesystem::path& target, std::string_view contents,
                                                 const AtomicWriteOptions& options) {
  const std::string shown = target.string();
  if (!target.has_filename()) {
    return err(AtomicWriteError{Step::Create, EINVAL, "failed to replace " + shown + ": the path names no file"});
  }
  std::filesystem::path folder = target.parent_path();
  if (folder.empty()) folder = ".";

  UniqueFd fd;
  std::filesystem::path temp = options.temporary;
  if (!temp.empty()) {
    int raw = open_exclusive(temp);
    if (raw < 0) return failed(Step::Create, errno, "failed to create the temporary file " + temp.string());
    fd.reset(raw);
  } else {
    for (int attempt = 0; attempt < 16 && !fd; ++attempt) {
      temp = folder / ("." + target.filename().string() + ".tmp-" + random_suffix());
      int raw = open_exclusive(temp);
      if (raw >= 0) {
        fd.reset(raw);
      } else if (errno != EEXIST) {
        return failed(Step::Create, errno, "failed to create a temporary file for " + shown);
      }
    }
    if (!fd) {
      return err(AtomicWriteError{Step::Create, EEXIST,
                                  "failed to create a temporary file for " + shown + ": too many name collisions"});
    }
  }
  TempGuard guard{temp};

  if (::fchmod(fd.get(), options.mode) != 0) return failed(Step::Protect, errno, "failed to set the mode of " + temp.string());
  if (int error = write_everything(fd.get(), contents)) return failed(Step::Write, error, "failed to write " + temp.string());
  if (::fsync(fd.get()) != 0) return failed(Step::Flush, errno, "failed to flush " + temp.string());
  if (::close(fd.release()) != 0 && errno != EINTR) return failed(Step::Flush, errno, "failed to close " + temp.string());

  if (options.link) {
    if (::link(temp.c_str(), target.c_str()) != 0) {
      return failed(Step::Publish, errno, "failed to link " + temp.string() + " to " + shown);
    }
    ::unlink(temp.c_str());
    guard.armed = false;
  } else {
    if (::rename(temp.c_str(), target.c_str()) != 0) {
      return failed(Step::Publish, errno, "failed to rename " + temp.string() + " to " + shown);
    }
    guard.armed = false;
  }

  if (options.sync_folder) {
    int raw = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (raw < 0) return failed(Step::FolderFlush, errno, "failed to open folder " + folder.string() + " to flush it");
    UniqueFd dir(raw);
    auto flush = options.flush_folder ? options.flush_folder : flush_with_fsync;
    if (int error = flush(dir.get())) return failed(Step::FolderFlush, error, "failed to flush folder " + folder.string());
  }
  return Ok{};
}

Status<std::string> replace_file_atomically(const std::filesystem::path& target, std::string_view contents,
                                            mode_t mode, bool sync_directory) {
  AtomicWriteOptions options;
  options.mode = mode;
  options.sync_folder = sync_directory;
  auto written = replace_file_atomically(target, contents, options);
  if (!written) return err(std::move(written).error().message);
  return Ok{};
}

}  // namespace kiv::base
