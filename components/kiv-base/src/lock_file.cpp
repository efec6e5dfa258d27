#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include "kiv/base/lock_file.hpp"
#include "kiv/base/private_files.hpp"

namespace kiv::base {

Result<LockFile> LockFile::acquire(const std::filesystem::path& path) { return lock(path, true); }

Result<LockFile> LockFile::try_acquire(const std::filesystem::path& path) { return lock(path, false); }

Result<LockFile> LockFile::lock(const std::filesystem::path& path, bool wait) {
  auto opened = open_nofollow(path, O_RDWR | O_CREAT, 0600);
  if (!opened) return err("failed to open lock file: " + opened.error());
  UniqueFd fd = std::move(opened).value();
  struct stat info{};
  if (::fstat(fd.get(), &info) != 0) return err("failed to inspect lock file " + path.string() + ": " + os_error_text(errno));
  if (!S_ISREG(info.st_mode)) return err("lock file " + path.string() + " is not a regular file");

  // flock locks belong to the open file description, so two owners in one
  // process exclude each other as well.
  int operation = wait ? LOCK_EX : LOCK_EX | LOCK_NB;
  while (::flock(fd.get(), operation) != 0) {
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) return err("lock file " + path.string() + " is held by another owner");
    return err("failed to lock " + path.string() + ": " + os_error_text(errno));
  }
  return LockFile(path, std::move(fd));
}

}  // namespace kiv::base
