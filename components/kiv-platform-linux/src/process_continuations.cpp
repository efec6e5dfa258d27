#include "process_continuations.hpp"

#include <signal.h>

#include <atomic>
#include <cerrno>
#include <mutex>

namespace kiv::platform::linux_x11 {

namespace {

std::atomic<std::uint64_t> g_continuations{0};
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

}  // namespace

void count_continuations() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction action {};
    action.sa_sigaction = on_continue;
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGCONT, &action, &g_previous);
  });
}

std::uint64_t continuations() { return g_continuations.load(); }

}  // namespace kiv::platform::linux_x11
