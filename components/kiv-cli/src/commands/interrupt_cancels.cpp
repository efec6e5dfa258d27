#include "interrupt_cancels.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "kiv/base/interrupt.hpp"

namespace kiv::cli::commands::invoke {
namespace {

constexpr char kSignalled = 's';
constexpr char kStop = 'q';

std::atomic<int> g_signal_pipe{-1};
std::atomic<bool> g_signalled{false};
struct sigaction g_previous_int {};
struct sigaction g_previous_term {};

extern "C" void on_interrupt(int signal_number) {
  int saved = errno;
  if (g_signalled.exchange(true)) {
    // The second signal: the default action, now.
    ::signal(signal_number, SIG_DFL);
    ::raise(signal_number);
  } else if (int fd = g_signal_pipe.load(); fd >= 0) {
    kiv::base::note_interrupt(signal_number);  // typing stops after its current character
    char byte = kSignalled;
    (void)!::write(fd, &byte, 1);
  }
  errno = saved;
}

}  // namespace

InterruptCancels::InterruptCancels(kiv::cli_invoke::CancellationToken token) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return;
  read_end_ = kiv::base::UniqueFd(ends[0]);
  write_end_ = kiv::base::UniqueFd(ends[1]);
  g_signalled = false;
  kiv::base::clear_interrupt();
  g_signal_pipe = write_end_.get();
  watcher_ = std::thread([fd = read_end_.get(), token = std::move(token)] {
    for (;;) {
      char byte = 0;
      ssize_t n = ::read(fd, &byte, 1);
      if (n < 0 && errno == EINTR) continue;
      if (n != 1 || byte == kStop) return;
      token.cancel();
    }
  });
  struct sigaction action {};
  action.sa_handler = on_interrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGINT, &action, &g_previous_int);
  ::sigaction(SIGTERM, &action, &g_previous_term);
  installed_ = true;
}

InterruptCancels::~InterruptCancels() {
  if (!installed_) return;
  ::sigaction(SIGINT, &g_previous_int, nullptr);
  ::sigaction(SIGTERM, &g_previous_term, nullptr);
  g_signal_pipe = -1;
  kiv::base::clear_interrupt();
  char byte = kStop;
  while (::write(write_end_.get(), &byte, 1) < 0 && errno == EINTR) {
  }
  watcher_.join();
}

}  // namespace kiv::cli::commands::invoke
