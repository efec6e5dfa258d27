#pragma once
// A process-wide note that SIGINT or SIGTERM asked the process to stop, for
// work that stops at its next safe point (typing stops after a character).
// The handlers that catch those signals write the note.

namespace kiv::base {

// Async-signal-safe.
void note_interrupt(int signal_number) noexcept;
// The signal noted, 0 when none.
int interrupt_signal() noexcept;
void clear_interrupt() noexcept;

}  // namespace kiv::base
