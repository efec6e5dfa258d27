#include "providers/trusted_program.hpp"

#include <cerrno>

#include "kiv/base/quote.hpp"
#include "kiv/base/trusted_path.hpp"

namespace kiv::daemon {

namespace {

namespace fs = std::filesystem;
using kiv::base::UntrustedPath;

std::string shown(const fs::path& path) { return kiv::base::lossy_utf8(path.native()); }

// The walk's refusal, worded to follow the program's name.
std::string refusal(const UntrustedPath& why) {
  using Part = UntrustedPath::Part;
  if (why.kind == UntrustedPath::Kind::Open) {
    if (why.error == ENOENT) return "does not exist";
    if (why.error == ELOOP && why.part == Part::Link) return "is reached through too many symbolic links";
    return "cannot be opened: " + shown(why.where) + ": " + why.reason;
  }
  switch (why.part) {
    case Part::File: return why.reason;
    case Part::Folder:
      if (why.reason == "is not a folder") return "is reached through " + shown(why.where) + ", which is not a folder";
      return "is in the folder " + shown(why.where) + ", which " + why.reason;
    case Part::Link: return "is reached through the symbolic link " + shown(why.where) + ", which " + why.reason;
  }
  return why.reason;
}

}  // namespace

kiv::base::Result<kiv::base::UniqueFd, std::string> open_trusted_program(const fs::path& program) {
  std::error_code ignored;
  fs::path absolute = program.is_absolute() ? program : fs::absolute(program, ignored);
  if (absolute.empty()) return kiv::base::err(std::string("cannot be found: the working folder is unknown"));
  auto opened = kiv::base::open_trusted_file(absolute);
  if (!opened) return kiv::base::err(refusal(opened.error()));
  return std::move(opened).value();
}

}  // namespace kiv::daemon
