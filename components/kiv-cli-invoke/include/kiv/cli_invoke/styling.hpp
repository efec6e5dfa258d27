#pragma once
// Whether terminal styling may reach standard output, and its removal.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kiv::cli_invoke {

// Reads one environment variable; none when unset.
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;

EnvLookup process_environment();

// NO_COLOR, then CLICOLOR_FORCE, CLICOLOR=0, the terminal test, then TERM,
// CLICOLOR and CI.
bool styling_allowed(const EnvLookup& env, bool output_is_terminal);

// The bright-black label style.
std::string style_label(std::string_view label);

// Removes every escape sequence (CSI, OSC and two-byte forms).
std::string strip_escape_sequences(std::string_view text);

}  // namespace kiv::cli_invoke
