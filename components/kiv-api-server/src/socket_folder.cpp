// The folder an API socket goes in: reached the way the kernel will reach
// it when binding, one component at a time, each folder on the way checked
// before the next name is looked up in it. Nobody but this user (and root)
// may be able to rename the socket or a folder above it, or the socket
// could be swapped for another program's while the daemon serves.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "kiv/api_server/listeners.hpp"
#include "kiv/base/trusted_files.hpp"
#include "kiv/base/unique_fd.hpp"

namespace kiv::api_server {

using kiv::base::err;
using kiv::base::os_error_text;
using kiv::base::UniqueFd;

namespace {

constexpr kiv::base::FileTrust kFolderTrust{022, true};
constexpr int kMostLinks = 40;  // as the kernel's own walk

bool writable_by_others(const struct stat& info) { return (info.st_mode & 022) != 0; }
bool sticky(const struct stat& info) { return (info.st_mode & S_ISVTX) != 0; }

// How a path walked so far is shown: relative ones from ".".
std::string text(const std::filesystem::path& shown) { return shown.empty() ? std::string(".") : shown.string(); }

// Why another user could change what is at `shown`: it is theirs, or (for
// a folder) they may write it; a sticky folder others may write keeps their
// hands off what is ours. Nothing when it is safe.
std::optional<std::string> unsafe(const struct stat& info, const std::filesystem::path& shown) {
  if (info.st_uid != ::geteuid() && info.st_uid != 0 && ::geteuid() == 0) return kiv::base::foreign_owner_text(info.st_uid);
  struct stat checked = info;
  if (!S_ISDIR(info.st_mode) || sticky(info)) checked.st_mode &= ~static_cast<mode_t>(022);
  if (auto trusted = kiv::base::check_trusted(checked, text(shown), kFolderTrust); !trusted) return trusted.error();
  return std::nullopt;
}

UniqueFd open_folder(int at, const char* name) {
  int fd;
  do {
    fd = ::openat(at, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return UniqueFd(fd);
}

std::deque<std::string> parts_of(const std::filesystem::path& path) {
  std::deque<std::string> parts;
  for (const auto& part : path.relative_path()) {
    std::string name = part.string();
    if (!name.empty() && name != ".") parts.push_back(std::move(name));
  }
  return parts;
}

}  // namespace

kiv::base::Status<std::string> prepare_socket_folder(const std::filesystem::path& socket) {
  const std::filesystem::path folder = socket.parent_path();
  const std::string refusal = "refusing API Unix socket " + socket.string() + ": ";
  auto failed = [&](const std::string& at, int error) {
    return err("failed to create API socket directory " + text(folder) + ": " + at + ": " + os_error_text(error));
  };
  std::filesystem::path shown = socket.is_absolute() ? std::filesystem::path("/") : std::filesystem::path();
  UniqueFd at = open_folder(AT_FDCWD, text(shown).c_str());
  if (!at) return failed(text(shown), errno);
  std::deque<std::string> parts = parts_of(folder);
  int links = 0;
  struct stat here {};
  auto refuse = [&](const std::filesystem::path& where, bool last, const std::string& why) {
    return err(refusal + (last ? "its folder " : "the folder above it ") + text(where) + " " + why);
  };
  auto check_here = [&]() -> kiv::base::Status<std::string> {
    if (::fstat(at.get(), &here) != 0) return failed(text(shown), errno);
    if (auto why = unsafe(here, shown)) return refuse(shown, parts.empty(), *why);
    return kiv::base::Ok{};
  };
  if (auto checked = check_here(); !checked) return checked;
  while (!parts.empty()) {
    std::string name = std::move(parts.front());
    parts.pop_front();
    const bool last = parts.empty();
    if (name == "..") {
      at = open_folder(at.get(), "..");
      shown = shown.has_relative_path() && shown.filename() != ".." ? shown.parent_path() : shown / "..";
      if (!at) return failed(text(shown), errno);
      if (auto checked = check_here(); !checked) return checked;
      continue;
    }
    const std::filesystem::path next = shown / name;
    struct stat entry {};
    if (::fstatat(at.get(), name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT) return failed(text(next), errno);
      // Made where it is missing, ours and private.
      if (::mkdirat(at.get(), name.c_str(), 0700) != 0 && errno != EEXIST) return failed(text(next), errno);
      UniqueFd made = open_folder(at.get(), name.c_str());
      if (!made) return failed(text(next), errno);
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
    if (writable_by_others(here) && sticky(here)) {
      if (auto why = unsafe(entry, next)) return refuse(next, last, *why);
    }
    if (S_ISLNK(entry.st_mode)) {
      if (last) return refuse(next, true, "is a symbolic link");
      if (++links > kMostLinks) return failed(text(next), ELOOP);
      std::vector<char> target(static_cast<std::size_t>(entry.st_size) + 1);
      ssize_t length = ::readlinkat(at.get(), name.c_str(), target.data(), target.size());
      if (length < 0) return failed(text(next), errno);
      std::filesystem::path pointed(std::string(target.data(), static_cast<std::size_t>(length)));
      auto more = parts_of(pointed);
      parts.insert(parts.begin(), more.begin(), more.end());
      if (pointed.is_absolute()) {
        shown = "/";
        at = open_folder(AT_FDCWD, "/");
        if (!at) return failed(text(shown), errno);
        if (auto checked = check_here(); !checked) return checked;
      }
      continue;
    }
    if (!S_ISDIR(entry.st_mode)) return failed(text(next), ENOTDIR);
    UniqueFd opened = open_folder(at.get(), name.c_str());
    if (!opened) return failed(text(next), errno);
    at = std::move(opened);
    shown = next;
    if (auto checked = check_here(); !checked) return checked;
  }
  return kiv::base::Ok{};
}

}  // namespace kiv::api_server
