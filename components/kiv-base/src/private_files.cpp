#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "kiv/base/private_files.hpp"

namespace kiv::base {

Status<> set_private_folder_mode(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return err("failed to open folder " + path.string() + ": " + os_error_text(errno));
  UniqueFd folder(fd);
  if (::fchmod(folder.get(), 0700) != 0) {
    return err("failed to set the mode of folder " + path.string() + ": " + os_error_text(errno));
  }
  return Ok{};
}

Result<UniqueFd, int> open_nofollow_errno(const std::filesystem::path& path, int flags, mode_t mode) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return err(errno);
  return UniqueFd(fd);
}

Result<UniqueFd> open_nofollow(const std::filesystem::path& path, int flags, mode_t mode) {
  auto opened = open_nofollow_errno(path, flags, mode);
  if (opened) return std::move(opened).value();
  if (opened.error() == ELOOP) return err("refusing to follow the symbolic link " + path.string());
  return err("failed to open " + path.string() + ": " + os_error_text(opened.error()));
}

namespace {

// Creates the missing folders of `path`; on failure the errno value and the
// folder it concerns.
int make_private_dirs(const std::filesystem::path& path, std::filesystem::path& failed) {
  std::filesystem::path current;
  for (const auto& part : path) {
    current /= part;
    if (part.empty() || part == "/") continue;
    if (::mkdir(current.c_str(), 0700) == 0) {
      int fd = ::open(current.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      int error = fd < 0 ? errno : ::fchmod(fd, 0700) == 0 ? 0 : errno;
      if (fd >= 0) ::close(fd);
      if (error == 0) continue;
      failed = current;
      return error;
    }
    int error = errno;
    struct stat info{};
    if (error == EEXIST) {
      // A symbolic link that leads nowhere gives the reason it does.
      if (::stat(current.c_str(), &info) != 0) {
        error = errno;
      } else if (S_ISDIR(info.st_mode)) {
        continue;
      } else {
        error = ENOTDIR;
      }
    }
    failed = current;
    return error;
  }
  return 0;
}

}  // namespace

Status<int> create_private_dirs_errno(const std::filesystem::path& path) {
  if (path.empty()) return err(ENOENT);
  std::filesystem::path failed;
  if (int error = make_private_dirs(path, failed)) return err(error);
  return Ok{};
}

Status<> create_private_dirs(const std::filesystem::path& path) {
  if (path.empty()) return err("cannot create a folder with an empty path");
  std::filesystem::path failed;
  int error = make_private_dirs(path, failed);
  if (error == 0) return Ok{};
  struct stat info{};
  if (error == ENOTDIR && ::stat(failed.c_str(), &info) == 0 && !S_ISDIR(info.st_mode)) {
    return err("failed to create folder " + failed.string() + ": a file that is not a folder is in the way");
  }
  return err("failed to create folder " + failed.string() + ": " + os_error_text(error));
}

}  // namespace kiv::base
