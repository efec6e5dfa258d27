#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>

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

Result<UniqueFd> open_nofollow(const std::filesystem::path& path, int flags, mode_t mode) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    if (errno == ELOOP) return err("refusing to follow the symbolic link " + path.string());
    return err("failed to open " + path.string() + ": " + os_error_text(errno));
  }
  return UniqueFd(fd);
}

Status<> create_private_dirs(const std::filesystem::path& path) {
  if (path.empty()) return err("cannot create a folder with an empty path");
  std::filesystem::path current;
  for (const auto& part : path) {
    current /= part;
    if (part.empty() || part == "/") continue;
    if (::mkdir(current.c_str(), 0700) == 0) {
      if (auto fixed = set_private_folder_mode(current); !fixed) return fixed;
      continue;
    }
    int error = errno;
    struct stat info{};
    if (error == EEXIST && ::stat(current.c_str(), &info) == 0) {
      if (S_ISDIR(info.st_mode)) continue;
      return err("failed to create folder " + current.string() + ": a file that is not a folder is in the way");
    }
    return err("failed to create folder " + current.string() + ": " + os_error_text(error));
  }
  return Ok{};
}

}  // namespace kiv::base
