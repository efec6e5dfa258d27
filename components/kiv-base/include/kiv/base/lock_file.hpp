#pragma once
// Advisory exclusive lock on a lock file, held for the object's lifetime.

#include <filesystem>

#include "kiv/base/result.hpp"
#include "kiv/base/unique_fd.hpp"

namespace kiv::base {

class LockFile {
 public:
  // Opens (creating it 0600 when missing, never through a symbolic link)
  // and locks `path`, waiting while another owner holds it.
  static Result<LockFile> acquire(const std::filesystem::path& path);
  // The same, but fails at once with "lock file {path} is held by another
  // owner" when the lock is taken.
  static Result<LockFile> try_acquire(const std::filesystem::path& path);

  LockFile(LockFile&&) noexcept = default;
  LockFile& operator=(LockFile&&) noexcept = default;

  const std::filesystem::path& path() const { return path_; }
  bool held() const { return fd_.valid(); }
  // Unlocks; the file stays in place. Also done by the destructor.
  void release() { fd_.reset(); }

 private:
  LockFile(std::filesystem::path path, UniqueFd fd) : path_(std::move(path)), fd_(std::move(fd)) {}
  static Result<LockFile> lock(const std::filesystem::path& path, bool wait);

  std::filesystem::path path_;
  UniqueFd fd_;
};

}  // namespace kiv::base
