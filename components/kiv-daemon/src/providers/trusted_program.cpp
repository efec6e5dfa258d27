#include "providers/trusted_program.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <deque>
#include <optional>

#include "kiv/base/quote.hpp"
#include "kiv/base/trusted_files.hpp"

namespace kiv::daemon {

namespace {

namespace fs = std::filesystem;
using kiv::base::err;
using kiv::base::UniqueFd;

constexpr kiv::base::FileTrust kTrust{022, true};  // root may own it
constexpr int kMostLinks = 40;                     // as the kernel's own walk

std::string shown(const fs::path& path) { return kiv::base::lossy_utf8(path.native()); }

UniqueFd open_at(int folder, const char* name, int flags) {
  int fd;
  do {
    fd = ::openat(folder, name, flags | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return UniqueFd(fd);
}

std::deque<std::string> names_of(const fs::path& path) {
  std::deque<std::string> names;
  for (const auto& part : path.relative_path()) names.push_back(part.native());
  return names;
}

// Why the owner of an entry on the way is not trusted, if it is not.
std::optional<std::string> foreign_owner(const struct stat& info) {
  if (info.st_uid == ::geteuid() || info.st_uid == 0) return std::nullopt;
  return "belongs to user " + kiv::base::user_text(info.st_uid) + ", neither to " + kiv::base::user_text(::geteuid()) +
         ", the user kiv runs as, nor to root";
}

std::optional<std::string> folder_problem(const struct stat& info, const fs::path& folder) {
  if (auto owner = foreign_owner(info)) return "is in the folder " + shown(folder) + ", which " + *owner;
  if ((info.st_mode & 022) != 0 && (info.st_mode & S_ISVTX) == 0) {
    auto trusted = kiv::base::check_trusted(info, folder, kTrust);
    if (!trusted) return "is in the folder " + shown(folder) + ", which " + trusted.error();
  }
  return std::nullopt;
}

}  // namespace

kiv::base::Result<UniqueFd, std::string> open_trusted_program(const fs::path& program) {
  std::error_code ignored;
  fs::path absolute = program.is_absolute() ? program : fs::absolute(program, ignored);
  if (absolute.empty()) return err(std::string("cannot be found: the working folder is unknown"));

  UniqueFd folder = open_at(AT_FDCWD, "/", O_PATH | O_DIRECTORY);
  fs::path folder_path = "/";
  struct stat info{};
  if (!folder || ::fstat(folder.get(), &info) != 0)
    return err("cannot be opened: " + kiv::base::os_error_text(errno));
  if (auto problem = folder_problem(info, folder_path)) return err(std::move(*problem));

  auto names = names_of(absolute);
  int links = 0;
  while (!names.empty()) {
    std::string name = std::move(names.front());
    names.pop_front();
    if (name.empty() || name == ".") continue;
    UniqueFd entry = open_at(folder.get(), name.c_str(), O_PATH | O_NOFOLLOW);
    if (!entry) {
      if (errno == ENOENT) return err(std::string("does not exist"));
      return err("cannot be opened: " + kiv::base::os_error_text(errno));
    }
    if (::fstat(entry.get(), &info) != 0) return err("cannot be opened: " + kiv::base::os_error_text(errno));
    fs::path entry_path = name == ".." ? folder_path.parent_path() : folder_path / name;

    if (S_ISLNK(info.st_mode)) {
      if (auto owner = foreign_owner(info))
        return err("is reached through the symbolic link " + shown(entry_path) + ", which " + *owner);
      if (++links > kMostLinks) return err(std::string("is reached through too many symbolic links"));
      std::string target(PATH_MAX, '\0');
      ssize_t length = ::readlinkat(entry.get(), "", target.data(), target.size());
      if (length < 0) return err("cannot be opened: " + kiv::base::os_error_text(errno));
      target.resize(static_cast<std::size_t>(length));
      auto rest = names_of(target);
      names.insert(names.begin(), rest.begin(), rest.end());
      if (!target.empty() && target.front() == '/') {
        folder = open_at(AT_FDCWD, "/", O_PATH | O_DIRECTORY);
        folder_path = "/";
        if (!folder || ::fstat(folder.get(), &info) != 0)
          return err("cannot be opened: " + kiv::base::os_error_text(errno));
        if (auto problem = folder_problem(info, folder_path)) return err(std::move(*problem));
      }
      continue;
    }
    if (S_ISDIR(info.st_mode)) {
      if (auto problem = folder_problem(info, entry_path)) return err(std::move(*problem));
      folder = std::move(entry);
      folder_path = std::move(entry_path);
      continue;
    }
    if (!names.empty()) return err("cannot be opened: " + kiv::base::os_error_text(ENOTDIR));
    if (!S_ISREG(info.st_mode)) return err(std::string("is not a regular file"));
    if (auto trusted = kiv::base::check_trusted(info, absolute, kTrust); !trusted) return err(trusted.error());
    return entry;
  }
  return err(std::string("is not a regular file"));
}

}  // namespace kiv::daemon
