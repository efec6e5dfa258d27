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
  int folder;
  std::string name;
  bool armed = true;
  ~TempGuard() {
    if (armed) ::unlinkat(folder, name.c_str(), 0);
  }
};

Err<AtomicWriteError> failed(Step step, int errnum, std::string what) {
  return err(AtomicWriteError{step, errnum, std::move(what) + ": " + os_error_text(errnum)});
}

int open_exclusive(int folder, const std::string& name) {
  int fd;
  do {
    fd = ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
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

// The write inside the open folder `folder`; paths are only shown.
Status<AtomicWriteError> write_in_folder(int folder, const std::filesystem::path& folder_shown,
                                         const std::string& target_name, const std::string& target_shown,
                                         std::string_view contents, const AtomicWriteOptions& options) {
  auto shown = [&](const std::string& name) { return (folder_shown / name).string(); };
  UniqueFd fd;
  std::string temp = options.temporary.filename().string();
  std::string temp_shown;
  if (!options.temporary.empty()) {
    temp_shown = options.temporary.string();
    int raw = open_exclusive(folder, temp);
    if (raw < 0) return failed(Step::Create, errno, "failed to create the temporary file " + temp_shown);
    fd.reset(raw);
  } else {
    for (int attempt = 0; attempt < 16 && !fd; ++attempt) {
      temp = "." + target_name + ".tmp-" + random_suffix();
      temp_shown = shown(temp);
      int raw = open_exclusive(folder, temp);
      if (raw >= 0) {
        fd.reset(raw);
      } else if (errno != EEXIST) {
        return failed(Step::Create, errno, "failed to create a temporary file for " + target_shown);
      }
    }
    if (!fd) {
      return err(AtomicWriteError{Step::Create, EEXIST,
                                  "failed to create a temporary file for " + target_shown + ": too many name collisions"});
    }
  }
  TempGuard guard{folder, temp};

  if (::fchmod(fd.get(), options.mode) != 0) return failed(Step::Protect, errno, "failed to set the mode of " + temp_shown);
  if (int error = write_everything(fd.get(), contents)) return failed(Step::Write, error, "failed to write " + temp_shown);
  if (::fsync(fd.get()) != 0) return failed(Step::Flush, errno, "failed to flush " + temp_shown);
  if (::close(fd.release()) != 0 && errno != EINTR) return failed(Step::Flush, errno, "failed to close " + temp_shown);

  if (options.link) {
    if (::linkat(folder, temp.c_str(), folder, target_name.c_str(), 0) != 0) {
      return failed(Step::Publish, errno, "failed to link " + temp_shown + " to " + target_shown);
    }
    ::unlinkat(folder, temp.c_str(), 0);
    guard.armed = false;
  } else {
    if (::renameat(folder, temp.c_str(), folder, target_name.c_str()) != 0) {
      return failed(Step::Publish, errno, "failed to rename " + temp_shown + " to " + target_shown);
    }
    guard.armed = false;
  }

  if (options.sync_folder) {
    auto flush = options.flush_folder ? options.flush_folder : flush_with_fsync;
    if (int error = flush(folder)) return failed(Step::FolderFlush, error, "failed to flush folder " + folder_shown.string());
  }
  return Ok{};
}

}  // namespace

Status<AtomicWriteError> replace_file_atomically(const std::filesystem::path& target, std::string_view contents,
                                                 const AtomicWriteOptions& options) {
  const std::string shown = target.string();
  if (!target.has_filename()) {
    return err(AtomicWriteError{Step::Create, EINVAL, "failed to replace " + shown + ": the path names no file"});
  }
  std::filesystem::path folder = target.parent_path();
  if (folder.empty()) folder = ".";
  int raw;
  do {
    raw = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (raw < 0 && errno == EINTR);
  if (raw < 0) {
    if (!options.temporary.empty())
      return failed(Step::Create, errno, "failed to create the temporary file " + options.temporary.string());
    return failed(Step::Create, errno, "failed to create a temporary file for " + shown);
  }
  UniqueFd dir(raw);
  return write_in_folder(dir.get(), folder, target.filename().string(), shown, contents, options);
}

Status<AtomicWriteError> replace_file_atomically_at(int folder, const std::filesystem::path& folder_shown,
                                                    const std::string& name, std::string_view contents,
                                                    const AtomicWriteOptions& options) {
  const std::string shown = (folder_shown / name).string();
  if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..")
    return err(AtomicWriteError{Step::Create, EINVAL, "failed to replace " + shown + ": the name is no file's"});
  if (options.temporary.has_parent_path())
    return err(AtomicWriteError{Step::Create, EINVAL,
                                "failed to create the temporary file " + options.temporary.string() +
                                    ": it is not a name in the folder"});
  return write_in_folder(folder, folder_shown, name, shown, contents, options);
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
