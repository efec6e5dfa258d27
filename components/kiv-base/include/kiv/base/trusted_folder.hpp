#pragma once
// Folders reached the way the kernel will reach them, one name at a time,
// each folder on the way checked before the next name is looked up in it:
// nobody but this user (and root) may be able to rename a folder on the
// way and put another in its place.

#include <filesystem>
#include <string>

#include "kiv/base/result.hpp"
#include "kiv/base/unique_fd.hpp"

namespace kiv::base {

struct FolderError {
  enum class Step {
    Create,   // a missing folder could not be made (or a file is in its place): the system's text
    Open,     // a folder could not be opened or looked at: `reason` is the system's text
    Refused,  // it fails the rule: `reason` says why
    Protect,  // its mode could not be set to 0700: `reason` is the system's text
  };
  Step step;
  std::string reason;          // reads after `where`'s name
  std::filesystem::path where;  // the folder concerned ("." for the working folder)
  bool last = true;             // `where` is the folder asked for, not one above it
};

// Opens the folder `path` (a relative one from the working folder, itself
// checked), making missing folders on the way 0700. Every folder passed,
// and the folder itself, must belong to this user or root and be writable
// by no one else, unless it is sticky; in a sticky folder others may write,
// an entry on the way must be ours or root's; the folder itself must not be
// a symbolic link. Links on the way, checked as entries, are followed.
// Refusal reasons: "is a symbolic link", "is writable by group and others
// (mode 0777); run chmod go-w <folder>", "belongs to user …", "is a
// symbolic link that belongs to user …". The
// descriptor is O_PATH.
Result<UniqueFd, FolderError> open_trusted_folder(const std::filesystem::path& path);

// The same, for a folder that holds secrets or identity: the folder itself
// must be this user's (root's does not do) and is made 0700 whatever its
// mode was. The descriptor is open for reading.
Result<UniqueFd, FolderError> open_private_folder(const std::filesystem::path& path);

}  // namespace kiv::base
