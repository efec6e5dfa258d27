#pragma once
// Files whose contents are trusted: secrets and identity that only this
// process's user may have written (their folders: trusted_folder.hpp).

#include <sys/stat.h>
#include <sys/types.h>

#include <filesystem>
#include <string>

#include "kiv/base/result.hpp"
#include "kiv/base/unique_fd.hpp"

namespace kiv::base {

// Permission bits as four octal digits: "0755".
std::string mode_text(mode_t mode);

// A user for messages: "alice (1000)", or "1000" when the uid has no name.
std::string user_text(uid_t uid);

// "belongs to user bob (1001), not to alice (1000), the user kiv runs as"
std::string foreign_owner_text(uid_t owner);

// Who may own a trusted file and which mode bits it must not have (022:
// nobody else may write it; 066: nobody else may read or write it).
struct FileTrust {
  mode_t forbidden = 022;
  bool root_may_own = false;
};
inline constexpr FileTrust kOthersMayNotWrite{022, false};
inline constexpr FileTrust kOthersMayNotReadOrWrite{066, false};

// Why a file (its lstat or fstat) cannot be trusted, or nothing: it must be
// owned by the effective user (or root, when allowed) and have none of the
// forbidden bits. The reason reads after the file's name and ends with the
// remedy: "is writable by group and others (mode 0666); run chmod go-w <path>".
Status<std::string> check_trusted(const struct stat& info, const std::filesystem::path& path, FileTrust trust);

// The same for an open file, which must also be a regular file.
Status<std::string> check_private_file(int fd, const std::filesystem::path& path, FileTrust trust);

}  // namespace kiv::base
