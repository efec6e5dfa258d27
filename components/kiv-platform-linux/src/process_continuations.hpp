#pragma once
// Counts the times this process was continued (SIGCONT) after a stop:
// Ctrl-Z in a terminal, SIGSTOP, a debugger. A handler for SIGCONT notes
// each one; a handler the process had before still runs after it.

#include <cstdint>

namespace kiv::platform::linux_x11 {

// Installs the handler, once.
void count_continuations();
// How many times the process was continued since the handler was installed.
std::uint64_t continuations();

}  // namespace kiv::platform::linux_x11
