#include "kiv/base/trusted_path.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <vector>

#include "kiv/base/trusted_files.hpp"

namespace kiv::base {

namespace {

namespace fs = std::filesystem;

// As many links as the kernel follows in one path.
constexpr int kMaxLinks = 40;

// Root may own what is checked here: system folders and installed files are its.
constexpr FileTrust kOwnerOrRoot{022, true};

int open_retrying(int folder, const char* name, int flags) {
  int fd;
  do {
    fd = ::openat(folder, name, flags | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

Err<UntrustedPath> refused(fs::path where, std::string reason) {
  return err(UntrustedPath{UntrustedPath::Kind::Refused, std::move(where), std::move(reason)});
}

Err<UntrustedPath> not_opened(fs::path where, int error) {
  return err(UntrustedPath{UntrustedPath::Kind::Open, std::move(where), os_error_text(error)});
}

// A folder's entries can be swapped by whoever may write it; in a sticky
// folder only by the entry's owner, whom the walk checks next.
Status<std::string> check_folder(const struct stat& info, const fs::path& where) {
  FileTrust trust = kOwnerOrRoot;
  if ((info.st_mode & S_ISVTX) != 0) trust.forbidden = 0;
  return check_trusted(info, where, trust);
}

// The names of a path, in order, without the root.
std::deque<std::string> names_of(const fs::path& path) {
  std::deque<std::string> names;
  for (const auto& part : path.relative_path()) names.push_back(part.string());
  return names;
}

}  // namespace

Result<UniqueFd, UntrustedPath> open_trusted_file(const fs::path& path) {
  if (!path.is_absolute()) return refused(path, "is not an absolute path");
  // The folders from "/" to where the walk stands, each opened from the one before.
  std::vector<UniqueFd> folders;
  fs::path here = "/";
  int root = open_retrying(AT_FDCWD, "/", O_PATH | O_DIRECTORY);
  if (root < 0) return not_opened(here, errno);
  folders.emplace_back(root);
  struct stat info{};
  if (::fstat(root, &info) != 0) return not_opened(here, errno);
  if (auto trusted = check_folder(info, here); !trusted) return refused(here, trusted.error());

  std::deque<std::string> rest = names_of(path);
  if (rest.empty()) return refused(path, "is not a regular file");
  int links = 0;
  while (!rest.empty()) {
    std::string name = std::move(rest.front());
    rest.pop_front();
    if (name.empty() || name == ".") continue;
    if (name == "..") {
      if (folders.size() > 1) {
        folders.pop_back();
        here = here.parent_path();
      }
      continue;
    }
    const fs::path where = here / name;
    const int folder = folders.back().get();
    if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return not_opened(where, errno);

    if (S_ISLNK(info.st_mode)) {
      // A link's target is its owner's word: only ours or root's count.
      if (auto trusted = check_trusted(info, where, FileTrust{0, true}); !trusted) return refused(where, trusted.error());
      if (++links > kMaxLinks) return not_opened(where, ELOOP);
      std::string target(static_cast<std::size_t>(info.st_size) + 1, '\0');
      ssize_t length = ::readlinkat(folder, name.c_str(), target.data(), target.size());
      if (length < 0) return not_opened(where, errno);
      // A link changed since it was looked at is read again.
      if (static_cast<std::size_t>(length) >= target.size()) {
        rest.push_front(name);
        --links;
        continue;
      }
      target.resize(static_cast<std::size_t>(length));
      const fs::path followed(target);
      auto names = names_of(followed);
      rest.insert(rest.begin(), names.begin(), names.end());
      if (followed.is_absolute()) {
        folders.resize(1);
        here = "/";
      }
      continue;
    }

    if (rest.empty()) {
      // O_NONBLOCK: a FIFO put here must not hold the walk.
      int fd = open_retrying(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
      if (fd < 0) return not_opened(where, errno);
      UniqueFd file(fd);
      if (::fstat(fd, &info) != 0) return not_opened(where, errno);
      if (!S_ISREG(info.st_mode)) return refused(where, "is not a regular file");
      if (auto trusted = check_trusted(info, where, kOwnerOrRoot); !trusted) return refused(where, trusted.error());
      ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
      return file;
    }

    int fd = open_retrying(folder, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW);
    if (fd < 0) {
      if (errno == ENOTDIR || errno == ELOOP) return refused(where, "is not a folder");
      return not_opened(where, errno);
    }
    UniqueFd next(fd);
    if (::fstat(fd, &info) != 0) return not_opened(where, errno);
    if (auto trusted = check_folder(info, where); !trusted) return refused(where, trusted.error());
    folders.push_back(std::move(next));
    here = where;
  }
  // The path ended in "." or "..": a folder.
  return refused(path, "is not a regular file");
}

}  // namespace kiv::base
