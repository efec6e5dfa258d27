#pragma once
// Writing a command's output: a failed write is an error, never a success.

#include <cstdio>
#include <string>
#include <string_view>

#include "kiv/base/result.hpp"

namespace kiv::cli_common {

// Writes `text` to `stream` and flushes it; the error is the system's
// description of the failed write ("Broken pipe (os error 32)").
kiv::base::Status<std::string> write_output(std::FILE* stream, std::string_view text);
// Writes help (or the version, `what`) to standard output; the error reads
// "failed to write {what}: {reason}".
kiv::base::Status<std::string> write_help(std::string_view text, std::string_view what = "help");

// The visible form of a text that comes from another program, for human
// output on a terminal: C0 and C1 control characters, DEL and the
// bidirectional controls (U+061C, U+200E, U+200F, U+202A-U+202E,
// U+2066-U+2069) become escapes (\t, \r, \n, \u{1b}, \u{202e}), and bytes
// that are not UTF-8 become U+FFFD. No terminal control sequence and no
// reordering of the text can pass through it.
std::string terminal_safe(std::string_view text);
// The same for a text of several lines (an error that quotes a peer's
// answer): its line breaks stay, every other control is escaped.
std::string terminal_safe_lines(std::string_view text);

}  // namespace kiv::cli_common
