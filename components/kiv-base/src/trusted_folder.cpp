#include "kiv/base/trusted_folder.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <optional>
#include <vector>

#include "kiv/base/trusted_files.hpp"

namespace kiv::base {

namespace {

namespace fs = std::filesystem;
using Step = FolderError::Step;

constexpr FileTrust kFolderTrust{022, true};
constexpr int kMostLinks = 40;  // as the kernel's own walk

bool writable_by_others(const struct stat& info) { return (info.st_mode & 022) != 0; }
bool sticky(const struct stat& info) { return (info.st_mode & S_ISVTX) != 0; }

// How a path walked so far is shown: relative ones from ".".
fs::path shown_as(const fs::path& shown) { return shown.empty() ? fs::path(".") : shown; }

// Why another user could change what is at `shown`: it is theirs, or (for
// a folder) they may write it; a sticky folder others may write keeps their
// hands off what is ours. Nothing when it is safe.
std::optional<std::string> unsafe(const struct stat& info, const fs::path& shown) {
  if (info.st_uid != ::geteuid() && info.st_uid != 0 && ::geteuid() == 0) return foreign_owner_text(info.st_uid);
  struct stat checked = info;
  if (!S_ISDIR(info.st_mode) || sticky(info)) checked.st_mode &= ~static_cast<mode_t>(022);
  if (auto trusted = check_trusted(checked, shown_as(shown), kFolderTrust); !trusted) return trusted.error();
  return std::nullopt;
}

UniqueFd open_folder(int at, const char* name) {
  int fd;
  do {
    fd = ::openat(at, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return UniqueFd(fd);
}

std::deque<std::string> parts_of(const fs::path& path) {
  std::deque<std::string> parts;
  for (const auto& part : path.relative_path()) {
    std::string name = part.string();
    if (!name.empty() && name != ".") parts.push_back(std::move(name));
  }
  return parts;
}

// Ours alone: made 0700, through a descriptor that can take the mode.
Result<UniqueFd, FolderError> make_private(const UniqueFd& at, const struct stat& info, const fs::path& where) {
  if (info.st_uid != ::geteuid()) return err(FolderError{Step::Refused, foreign_owner_text(info.st_uid), where});
  int fd;
  do {
    fd = ::openat(at.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return err(FolderError{Step::Open, os_error_text(errno), where});
  UniqueFd folder(fd);
  if ((info.st_mode & 07777) != 0700 && ::fchmod(folder.get(), 0700) != 0)
    return err(FolderError{Step::Protect, os_error_text(errno), where});
  return folder;
}

Result<UniqueFd, FolderError> walk(const fs::path& path, bool private_folder) {
  fs::path shown = path.is_absolute() ? fs::path("/") : fs::path();
  std::deque<std::string> parts = parts_of(path);
  auto failed = [&](Step step, const fs::path& where, int error) {
    return err(FolderError{step, os_error_text(error), shown_as(where), parts.empty()});
  };
  auto refused = [&](const fs::path& where, std::string why) {
    return err(FolderError{Step::Refused, std::move(why), shown_as(where), parts.empty()});
  };
  UniqueFd at = open_folder(AT_FDCWD, shown_as(shown).c_str());
  if (!at) return failed(Step::Open, shown, errno);
  int links = 0;
  struct stat here {};
  // The folder the walk stands in; the last one, when private, is ours alone.
  auto check_here = [&]() -> Status<FolderError> {
    if (::fstat(at.get(), &here) != 0) return failed(Step::Open, shown, errno);
    if (private_folder && parts.empty()) return Ok{};
    if (auto why = unsafe(here, shown)) return refused(shown, *why);
    return Ok{};
  };
  if (auto checked = check_here(); !checked) return err(std::move(checked).error());
  while (!parts.empty()) {
    std::string name = std::move(parts.front());
    parts.pop_front();
    if (name == "..") {
      at = open_folder(at.get(), "..");
      shown = shown.has_relative_path() && shown.filename() != ".." ? shown.parent_path() : shown / "..";
      if (!at) return failed(Step::Open, shown, errno);
      if (auto checked = check_here(); !checked) return err(std::move(checked).error());
      continue;
    }
    const fs::path next = shown / name;
    struct stat entry {};
    if (::fstatat(at.get(), name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT) return failed(Step::Open, next, errno);
      // Made where it is missing, ours and private.
      if (::mkdirat(at.get(), name.c_str(), 0700) != 0 && errno != EEXIST) return failed(Step::Create, next, errno);
      UniqueFd made = open_folder(at.get(), name.c_str());
      if (!made) return failed(Step::Create, next, errno);
      struct stat info {};
      if (::fstat(made.get(), &info) == 0 && info.st_uid == ::geteuid()) {
        // O_PATH descriptors take no fchmod: through the folder above.
        ::fchmodat(at.get(), name.c_str(), 0700, 0);
      }
      parts.push_front(name);
      continue;
    }
    // In a sticky folder others may write, what another user owns there is
    // theirs to replace.
    if (writable_by_others(here) && sticky(here) && !(private_folder && parts.empty())) {
      if (auto why = unsafe(entry, next))
        return refused(next, S_ISLNK(entry.st_mode) ? "is a symbolic link that " + *why : *why);
    }
    if (S_ISLNK(entry.st_mode)) {
      if (parts.empty()) return refused(next, "is a symbolic link");
      if (++links > kMostLinks) return failed(Step::Open, next, ELOOP);
      std::vector<char> target(static_cast<std::size_t>(entry.st_size) + 1);
      ssize_t length = ::readlinkat(at.get(), name.c_str(), target.data(), target.size());
      if (length < 0) return failed(Step::Open, next, errno);
      fs::path pointed(std::string(target.data(), static_cast<std::size_t>(length)));
      auto more = parts_of(pointed);
      parts.insert(parts.begin(), more.begin(), more.end());
      if (pointed.is_absolute()) {
        shown = "/";
        at = open_folder(AT_FDCWD, "/");
        if (!at) return failed(Step::Open, shown, errno);
        if (auto checked = check_here(); !checked) return err(std::move(checked).error());
      }
      continue;
    }
    // A file where a folder is to be made.
    if (!S_ISDIR(entry.st_mode)) return failed(Step::Create, next, ENOTDIR);
    UniqueFd opened = open_folder(at.get(), name.c_str());
    if (!opened) return failed(Step::Open, next, errno);
    at = std::move(opened);
    shown = next;
    if (auto checked = check_here(); !checked) return err(std::move(checked).error());
  }
  if (private_folder) return make_private(at, here, shown_as(shown));
  return at;
}

}  // namespace

Result<UniqueFd, FolderError> open_trusted_folder(const fs::path& path) { return walk(path, false); }

Result<UniqueFd, FolderError> open_private_folder(const fs::path& path) { return walk(path, true); }

}  // namespace kiv::base
