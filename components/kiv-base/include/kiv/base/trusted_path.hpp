#pragma once
// Opening a file that only this process's user or root can have put at its
// path, as code to run is opened: the file and every folder on its way.

#include <filesystem>
#include <string>

#include "kiv/base/result.hpp"
#include "kiv/base/unique_fd.hpp"

namespace kiv::base {

struct UntrustedPath {
  enum class Kind {
    Open,     // a part could not be opened: `reason` is the system's text
    Refused,  // a part fails the trust rule: `reason` says why
  };
  enum class Part { File, Folder, Link };
  Kind kind;
  std::filesystem::path where;  // the file, folder or link it is about
  std::string reason;           // reads after `where`
  Part part = Part::File;       // what `where` is
  int error = 0;                // the system's error number, for Kind::Open
};

// Opens the regular file at the absolute `path` for reading (close-on-exec),
// walking from "/" one name at a time and following symbolic links by hand.
// Every folder passed must belong to the effective user or root and be
// writable by no one else, unless it is sticky (its entries, which are checked
// in turn, can then be replaced only by their owners); every link followed
// must belong to the effective user or root; the file must belong to one of
// them, and be writable by no one else. What was checked is what the
// descriptor holds: load or run that, never the path again.
Result<UniqueFd, UntrustedPath> open_trusted_file(const std::filesystem::path& path);

// Checks the absolute `path` as a folder a program is looked up in by name:
// walked as open_trusted_file walks, the folder itself must, sticky or not,
// be writable by no one but its owner (else anyone could add a name to it).
// A folder that does not exist passes when nobody else may write the
// folder it would be made in. A refusal's `where` is the folder concerned:
// `path` or one on the way to it.
Status<UntrustedPath> check_search_folder(const std::filesystem::path& path);

}  // namespace kiv::base
