#include "kiv/base/process_stops.hpp"

#include <signal.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "kiv/base/small_thread.hpp"

namespace kiv::base {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// How often the measuring thread looks at the clock.
constexpr milliseconds kTick{100};
// A look later than this is time the process did not run.
constexpr milliseconds kLate{50};
// How soon the signal that continued the process is taken, on whichever
// thread takes it.
constexpr milliseconds kContinueNoted{50};
// How long a continuation the kernel still holds for the process is waited
// for (its handler's thread may get no processor for a while).
constexpr milliseconds kContinuePending{5000};
// How long a reader waits for a continuation to be measured (the measuring
// thread may get no processor for a while on a busy machine).
constexpr milliseconds kMeasured{5000};

std::atomic<std::uint64_t> g_continuations{0};
std::atomic<std::uint64_t> g_measured{0};  // the continuations the stopped time includes
std::atomic<std::int64_t> g_stopped_ms{0};
std::atomic<bool> g_measuring{false};
// When the measuring thread plans its next look, and how many it has taken.
std::atomic<Clock::rep> g_planned{0};
std::atomic<std::uint64_t> g_looks{0};
static_assert(std::atomic<std::uint64_t>::is_always_lock_free);
struct sigaction g_previous {};

void on_continue(int signal_number, siginfo_t* info, void* context) {
  const int saved = errno;
  g_continuations.fetch_add(1);
  if (g_previous.sa_flags & SA_SIGINFO) {
    if (g_previous.sa_sigaction) g_previous.sa_sigaction(signal_number, info, context);
  } else if (g_previous.sa_handler != SIG_DFL && g_previous.sa_handler != SIG_IGN && g_previous.sa_handler) {
    g_previous.sa_handler(signal_number);
  }
  errno = saved;
}

// Whether a SIGCONT is pending for the process or one of its threads: the
// process went on and the handler has not run yet.
bool continuation_pending() {
  std::FILE* status = std::fopen("/proc/self/status", "re");
  if (!status) return false;
  char line[256];
  bool pending = false;
  while (std::fgets(line, sizeof line, status)) {
    if (std::strncmp(line, "ShdPnd:", 7) != 0 && std::strncmp(line, "SigPnd:", 7) != 0) continue;
    unsigned long long mask = 0;
    if (std::sscanf(line + 7, "%llx", &mask) == 1 && (mask & (1ULL << (SIGCONT - 1)))) pending = true;
  }
  std::fclose(status);
  return pending;
}

[[noreturn]] void measure() {
  std::uint64_t seen = g_continuations.load();
  auto planned = Clock::now() + kTick;
  for (;;) {
    g_planned.store(planned.time_since_epoch().count());
    std::this_thread::sleep_until(planned);
    const auto now = Clock::now();
    std::uint64_t counted = g_continuations.load();
    auto late = now - planned;
    // The next look is planned from the last clock read, so that a stop
    // after it, before this thread sleeps again, makes that look late.
    auto mark = now;
    if (late > kLate) {
      // The process may be stopped again while this thread waits for the
      // last continuation's signal: a nap (with the look after the last)
      // that overran counts as stopped time too, and moves the waits' ends
      // as far.
      Clock::duration overran{0};
      const auto nap = [&](milliseconds length) {
        std::this_thread::sleep_for(length);
        const auto at = Clock::now();
        const auto over = at - mark - length;
        mark = at;
        if (over > kLate) {
          late += over;
          overran += over;
        }
      };
      const auto noted_by = now + kContinueNoted;
      while (counted == seen && Clock::now() < noted_by + overran) {
        nap(milliseconds(1));
        counted = g_continuations.load();
      }
      const auto pending_by = now + kContinuePending;
      while (counted == seen && Clock::now() < pending_by + overran && continuation_pending()) {
        nap(milliseconds(5));
        counted = g_continuations.load();
      }
      if (counted == seen) {  // taken off the pending set just now: the count follows
        nap(milliseconds(1));
        counted = g_continuations.load();
      }
      if (counted != seen) g_stopped_ms.fetch_add(std::chrono::duration_cast<milliseconds>(late).count());
    }
    seen = counted;
    g_measured.store(counted);
    g_looks.fetch_add(1);
    planned = mark + kTick;
  }
}

}  // namespace

void watch_stops() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction action {};
    action.sa_sigaction = on_continue;
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGCONT, &action, &g_previous);
    // Without a thread to measure with, stops go unmeasured.
    try {
      if (start_small_detached(measure)) g_measuring.store(true);
    } catch (...) {
    }
  });
}

milliseconds time_stopped() {
  if (!g_measuring.load()) return milliseconds(0);
  // A thread woken by a continuation may run before the kernel has put the
  // signal in the pending set. The measuring thread was stopped too: once
  // its look is overdue, wait for that look, which waits for the signal.
  const std::uint64_t looks = g_looks.load();
  const Clock::time_point planned{Clock::duration{g_planned.load()}};
  if (Clock::now() > planned + kLate) {
    const auto by = Clock::now() + kMeasured;
    while (g_looks.load() == looks && Clock::now() < by) std::this_thread::sleep_for(milliseconds(1));
  }
  // Continued, with the handler yet to run on some thread: that stop counts too.
  const auto pending_by = Clock::now() + kContinuePending;
  while (continuation_pending() && Clock::now() < pending_by) std::this_thread::sleep_for(milliseconds(1));
  const std::uint64_t counted = g_continuations.load();
  const auto by = Clock::now() + kMeasured;
  while (g_measured.load() < counted && Clock::now() < by) std::this_thread::sleep_for(milliseconds(1));
  return milliseconds(g_stopped_ms.load());
}

std::uint64_t continuations() { return g_continuations.load(); }

}  // namespace kiv::base
