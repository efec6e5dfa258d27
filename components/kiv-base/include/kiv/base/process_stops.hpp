#pragma once
// Measures the time this process spent stopped (Ctrl-Z in a terminal,
// SIGSTOP, a debugger). A handler for SIGCONT counts the continuations (a
// handler the process had before still runs after it); a thread that looks
// at the clock now and then takes a look that came late, with a
// continuation counted meanwhile (waited for while the kernel still holds
// the SIGCONT for the process), as time stopped. Time in which the
// process merely fell behind (a busy machine) is not counted.

#include <chrono>
#include <cstdint>

namespace kiv::base {

// Installs the handler and starts the measuring thread, once.
void watch_stops();
// The time this process spent stopped since watch_stops, including a stop
// it was just continued from (waits a moment for that one to be measured,
// and for its SIGCONT handler while the kernel still holds the signal).
std::chrono::milliseconds time_stopped();
// How many times this process was continued since watch_stops, as far as
// the handler has run yet (it may run on another thread a moment after
// the process goes on).
std::uint64_t continuations();

}  // namespace kiv::base
