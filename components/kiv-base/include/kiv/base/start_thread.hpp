#pragma once
// Starting a thread as a value. Under an address-space limit (ulimit -v) a
// new thread's stack may find no room: std::thread then throws
// std::system_error, which ends the process wherever nothing catches it.
// Here the refusal is an error the caller answers with.

#include <cstddef>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "kiv/base/result.hpp"

namespace kiv::base {

// What a thread that could not be started fails with, and its remedy.
inline constexpr std::string_view kNoThreadText = "ran out of memory starting a thread";
inline constexpr std::string_view kNoThreadRecovery =
    "free memory or raise this process's memory limit (ulimit -v), then retry";

// `f` runs on a new thread, or the error is kNoThreadText. `f` is taken
// either way. Only the error's own text can throw (std::bad_alloc).
template <typename F>
Result<std::thread> start_thread(F&& f) {
  try {
    return std::thread(std::forward<F>(f));
  } catch (...) {
    return err(std::string(kNoThreadText));
  }
}

// The same for a thread that ends on its own.
template <typename F>
Status<> start_detached(F&& f) {
  auto started = start_thread(std::forward<F>(f));
  if (!started) return err(std::move(started).error());
  started->detach();
  return Ok{};
}

// Room for `count` threads a library starts next, where the library ends
// the process when it cannot start one (GLib's g_thread_new, which pango
// calls to look fonts up). As many threads are started here at once and
// let end: the C library keeps their stacks (up to 40 MiB of them) for the
// next threads, which then need no new memory. Fails, with kNoThreadText,
// when they cannot be started.
Status<> make_room_for_threads(std::size_t count);

// Sets up on the calling thread, while memory is there, what the C library
// allocates at first use and ends the process over when it cannot ("cannot
// allocate memory for thread-local data: ABORT"): the thread-local blocks
// of a module loaded at run time (this code's own, and the C++ runtime's
// exception state that a first std::bad_alloc needs). Call it first on each
// thread that serves in such a module.
void ready_thread_for_failures() noexcept;

}  // namespace kiv::base
