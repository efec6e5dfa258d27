#include "kiv/base/trusted_files.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

namespace kiv::base {

std::string mode_text(mode_t mode) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "%04o", static_cast<unsigned>(mode & 07777));
  return buffer;
}

namespace {

// "group and others", "group", "others" or "" for the class bits of one
// permission (read 044, write 022).
std::string classes(mode_t mode, mode_t group_bit, mode_t other_bit) {
  bool group = (mode & group_bit) != 0;
  bool other = (mode & other_bit) != 0;
  if (group && other) return "group and others";
  if (group) return "group";
  if (other) return "others";
  return {};
}

std::string open_to_others_text(mode_t mode, mode_t forbidden, const std::filesystem::path& path) {
  const mode_t open = mode & forbidden;
  std::string readers = classes(open, S_IRGRP, S_IROTH);
  std::string writers = classes(open, S_IWGRP, S_IWOTH);
  std::string what;
  if (!readers.empty() && readers == writers) what = "readable and writable by " + readers;
  else if (!readers.empty() && !writers.empty()) what = "readable by " + readers + " and writable by " + writers;
  else if (!readers.empty()) what = "readable by " + readers;
  else what = "writable by " + writers;
  std::string bits = (forbidden & 044) != 0 ? "go-rw" : "go-w";
  return "is " + what + " (mode " + mode_text(mode) + "); run chmod " + bits + " " + path.string();
}

}  // namespace

std::string user_text(uid_t uid) {
  std::vector<char> buffer(16384);
  struct passwd entry{};
  struct passwd* found = nullptr;
  if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr && found->pw_name)
    return std::string(found->pw_name) + " (" + std::to_string(uid) + ")";
  return std::to_string(uid);
}

std::string foreign_owner_text(uid_t owner) {
  return "belongs to user " + user_text(owner) + ", not to " + user_text(::geteuid()) + ", the user kiv runs as";
}

Status<std::string> check_trusted(const struct stat& info, const std::filesystem::path& path, FileTrust trust) {
  const bool owner_ok = info.st_uid == ::geteuid() || (trust.root_may_own && info.st_uid == 0);
  if (!owner_ok) {
    if (!trust.root_may_own) return err(foreign_owner_text(info.st_uid));
    if (::geteuid() == 0) return err("belongs to user " + user_text(info.st_uid) + ", not to root, the user kiv runs as");
    return err("belongs to user " + user_text(info.st_uid) + ", neither to " + user_text(::geteuid()) +
               ", the user kiv runs as, nor to root");
  }
  if ((info.st_mode & trust.forbidden) != 0) return err(open_to_others_text(info.st_mode, trust.forbidden, path));
  return Ok{};
}

Status<std::string> check_private_file(int fd, const std::filesystem::path& path, FileTrust trust) {
  struct stat info{};
  if (::fstat(fd, &info) != 0) return err("cannot be inspected: " + os_error_text(errno));
  if (!S_ISREG(info.st_mode)) return err(std::string("is not a regular file"));
  return check_trusted(info, path, trust);
}

}  // namespace kiv::base
