#include "kiv/base/trusted_path.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <optional>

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

using Part = UntrustedPath::Part;

Err<UntrustedPath> refused(fs::path where, std::string reason, Part part = Part::File) {
  return err(UntrustedPath{UntrustedPath::Kind::Refused, std::move(where), std::move(reason), part});
}

Err<UntrustedPath> not_opened(fs::path where, int error, Part part = Part::File) {
  return err(UntrustedPath{UntrustedPath::Kind::Open, std::move(where), os_error_text(error), part, error});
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

// Opens the folder `name` of `parent` (AT_FDCWD with "/" for the root)
// without following a link, and checks it.
Result<UniqueFd, UntrustedPath> open_folder(int parent, const char* name, const fs::path& where) {
  int fd = open_retrying(parent, name, O_PATH | O_DIRECTORY | O_NOFOLLOW);
  if (fd < 0) {
    if (errno == ENOTDIR || errno == ELOOP) return refused(where, "is not a folder", Part::Folder);
    return not_opened(where, errno, Part::Folder);
  }
  UniqueFd folder(fd);
  struct stat info{};
  if (::fstat(fd, &info) != 0) return not_opened(where, errno, Part::Folder);
  if (auto trusted = check_folder(info, where); !trusted) return refused(where, trusted.error(), Part::Folder);
  return folder;
}

// The next name of the walk, past empty names and ".", after stepping up
// for each ".."; nothing once `rest` is used up.
Result<std::optional<std::string>, UntrustedPath> next_name(std::deque<std::string>& rest, UniqueFd& folder,
                                                            fs::path& here) {
  while (!rest.empty()) {
    std::string name = std::move(rest.front());
    rest.pop_front();
    if (name.empty() || name == ".") continue;
    if (name != "..") return std::optional<std::string>(std::move(name));
    if (here == "/") continue;
    // The parent of a folder reached from it is that folder again, checked anew.
    auto parent = open_folder(folder.get(), "..", here.parent_path());
    if (!parent) return err(std::move(parent).error());
    folder = std::move(parent).value();
    here = here.parent_path();
  }
  return std::optional<std::string>();
}

// Follows the link `name` in `folder` (at `where`): its names go before
// `rest`, and an absolute one starts again from "/".
Status<UntrustedPath> follow_link(UniqueFd& folder, fs::path& here, const std::string& name, const fs::path& where,
                                  const struct stat& info, std::deque<std::string>& rest, int& links) {
  // A link's target is its owner's word: only ours or root's count.
  if (auto trusted = check_trusted(info, where, FileTrust{0, true}); !trusted)
    return refused(where, trusted.error(), Part::Link);
  if (++links > kMaxLinks) return not_opened(where, ELOOP, Part::Link);
  std::string target(static_cast<std::size_t>(info.st_size) + 1, '\0');
  ssize_t length = ::readlinkat(folder.get(), name.c_str(), target.data(), target.size());
  if (length < 0) return not_opened(where, errno, Part::Link);
  // A link changed since it was looked at is read again.
  if (static_cast<std::size_t>(length) >= target.size()) {
    rest.push_front(name);
    --links;
    return Ok{};
  }
  target.resize(static_cast<std::size_t>(length));
  const fs::path followed(target);
  auto names = names_of(followed);
  rest.insert(rest.begin(), names.begin(), names.end());
  if (followed.is_absolute()) {
    here = "/";
    auto root = open_folder(AT_FDCWD, "/", here);
    if (!root) return err(std::move(root).error());
    folder = std::move(root).value();
  }
  return Ok{};
}

// Whether others may add names to the folder `info` describes, at `where`:
// sticky or not, its mode shown as it is.
Status<UntrustedPath> closed_to_others(const struct stat& info, const fs::path& where) {
  if (auto trusted = check_trusted(info, where, kOwnerOrRoot); !trusted)
    return refused(where, trusted.error(), Part::Folder);
  return Ok{};
}

}  // namespace

Status<UntrustedPath> check_search_folder(const fs::path& path) {
  if (!path.is_absolute()) return refused(path, "is not an absolute path", Part::Folder);
  fs::path here = "/";
  auto folder = open_folder(AT_FDCWD, "/", here);
  if (!folder) return err(std::move(folder).error());
  std::deque<std::string> rest = names_of(path);
  int links = 0;
  struct stat info{};
  while (true) {
    auto step = next_name(rest, folder.value(), here);
    if (!step) return err(std::move(step).error());
    if (!*step) break;
    const std::string& name = **step;
    const fs::path where = here / name;
    if (::fstatat(folder->get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT) return not_opened(where, errno, Part::Folder);
      // Nothing there: only who may write the folder above could make it.
      if (::fstat(folder->get(), &info) != 0) return not_opened(here, errno, Part::Folder);
      return closed_to_others(info, here);
    }
    if (S_ISLNK(info.st_mode)) {
      if (auto followed = follow_link(folder.value(), here, name, where, info, rest, links); !followed)
        return followed;
      continue;
    }
    auto next = open_folder(folder->get(), name.c_str(), where);
    if (!next) return err(std::move(next).error());
    folder = std::move(next);
    here = where;
  }
  if (::fstat(folder->get(), &info) != 0) return not_opened(here, errno, Part::Folder);
  return closed_to_others(info, here);
}

Result<UniqueFd, UntrustedPath> open_trusted_file(const fs::path& path) {
  if (!path.is_absolute()) return refused(path, "is not an absolute path");
  // Only the folder the walk stands in is held: a process short of
  // descriptors can still load what it needs.
  fs::path here = "/";
  auto folder = open_folder(AT_FDCWD, "/", here);
  if (!folder) return err(std::move(folder).error());

  std::deque<std::string> rest = names_of(path);
  if (rest.empty()) return refused(path, "is not a regular file");
  int links = 0;
  struct stat info{};
  while (true) {
    auto step = next_name(rest, folder.value(), here);
    if (!step) return err(std::move(step).error());
    if (!*step) break;
    const std::string name = std::move(*step).value();
    const fs::path where = here / name;
    const int at = folder->get();
    if (::fstatat(at, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return not_opened(where, errno);

    if (S_ISLNK(info.st_mode)) {
      if (auto followed = follow_link(folder.value(), here, name, where, info, rest, links); !followed)
        return err(std::move(followed).error());
      continue;
    }

    if (rest.empty()) {
      // O_NONBLOCK: a FIFO put here must not hold the walk.
      int fd = open_retrying(at, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
      if (fd < 0) return not_opened(where, errno);
      UniqueFd file(fd);
      if (::fstat(fd, &info) != 0) return not_opened(where, errno);
      if (!S_ISREG(info.st_mode)) return refused(where, "is not a regular file");
      if (auto trusted = check_trusted(info, where, kOwnerOrRoot); !trusted) return refused(where, trusted.error());
      ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
      return file;
    }

    auto next = open_folder(at, name.c_str(), where);
    if (!next) return err(std::move(next).error());
    folder = std::move(next);
    here = where;
  }
  // The path ended in "." or "..": a folder.
  return refused(path, "is not a regular file");
}

}  // namespace kiv::base
