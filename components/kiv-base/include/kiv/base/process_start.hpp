#pragma once
// What every kiv process does first, before it opens any file or connection.

namespace kiv::base {

// Opens /dev/null on each of the descriptors 0, 1 and 2 that is closed, so
// that no file or socket opened later lands on a standard descriptor.
void open_missing_standard_descriptors();
// Whether descriptor `fd` (0, 1 or 2) was closed when the process started
// (and now holds /dev/null).
bool standard_descriptor_was_closed(int fd);

// Ignores SIGPIPE: a write to a closed pipe then fails with EPIPE and is
// reported like any other failed write. Programs started by kiv get the
// default disposition back (see `restore_default_signals`).
void ignore_broken_pipe_signal();

// Restores the default disposition of the signals kiv ignores; called in a
// child just before it runs another program.
void restore_default_signals();

}  // namespace kiv::base
