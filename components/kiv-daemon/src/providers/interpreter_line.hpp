#pragma once
// The "#!" line of a script, read as the kernel reads it: the interpreter
// and its one optional argument.

#include <optional>
#include <string>

#include "kiv/base/result.hpp"
#include "kiv/base/unique_fd.hpp"

namespace kiv::daemon {

struct InterpreterLine {
  std::string interpreter;              // as written: a path, absolute or not
  std::optional<std::string> argument;  // the rest of the line, trimmed, as one argument
};

// The line of the open file `fd` (read at offset 0), or nothing when the
// file does not begin with "#!". Within the kernel's first 256 bytes: the
// interpreter ends at a blank or NUL, the argument is the rest of the line
// without its surrounding blanks (up to a NUL). Refused, worded to follow
// the script's name, when no interpreter is named or its name is cut off.
kiv::base::Result<std::optional<InterpreterLine>, std::string> read_interpreter_line(int fd);

}  // namespace kiv::daemon
