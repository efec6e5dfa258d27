#include "interrupt_cancels.hpp"

#include <signal.h>

#include <atomic>
#include <cerrno>

#include "kiv/base/interrupt.hpp"

namespace kiv::cli::commands::invoke {
namespace {

std::atomic<bool> g_signalled{false};
struct sigaction g_previous_int {};
struct sigaction g_previous_term {};

extern "C" void on_interrupt(int signal_number) {
  int saved = errno;
  if (g_signalled.exchange(true)) {
    // The second signal: the default action, now.
    ::signal(signal_number, SIG_DFL);
    ::raise(signal_number);
  } else {
    kiv::base::note_interrupt(signal_number);  // the token and typing see it
  }
  errno = saved;
}

}  // namespace

InterruptCancels::InterruptCancels(kiv::cli_invoke::CancellationToken token) : token_(std::move(token)) {
  g_signalled = false;
  kiv::base::clear_interrupt();
  token_.follow_interrupts(true);
  struct sigaction action {};
  action.sa_handler = on_interrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGINT, &action, &g_previous_int);
  ::sigaction(SIGTERM, &action, &g_previous_term);
}

InterruptCancels::~InterruptCancels() {
  ::sigaction(SIGINT, &g_previous_int, nullptr);
  ::sigaction(SIGTERM, &g_previous_term, nullptr);
  // A signal that came meanwhile still counts for the token.
  (void)token_.is_cancelled();
  token_.follow_interrupts(false);
  kiv::base::clear_interrupt();
}

}  // namespace kiv::cli::commands::invoke
