#include "interrupt_watch.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>

#include "kiv/base/interrupt.hpp"
#include "kiv/base/start_thread.hpp"

namespace kiv::platform::linux_x11 {
namespace {

constexpr char kStop = 0;

std::atomic<int> g_pipe{-1};
std::mutex g_install;  // one watch per process at a time

extern "C" void on_signal(int signal_number) {
  int saved = errno;
  kiv::base::note_interrupt(signal_number);
  if (int fd = g_pipe.load(); fd >= 0) {
    char byte = static_cast<char>(signal_number);
    (void)!::write(fd, &byte, 1);
  } else {
    ::signal(signal_number, SIG_DFL);
    ::raise(signal_number);
  }
  errno = saved;
}

bool has_default_action(int signal_number) {
  struct sigaction current {};
  return ::sigaction(signal_number, nullptr, &current) == 0 && !(current.sa_flags & SA_SIGINFO) &&
         current.sa_handler == SIG_DFL;
}

}  // namespace

InterruptWatch::InterruptWatch(std::function<void()> give_back) {
  std::lock_guard lock(g_install);
  if (g_pipe.load() >= 0 || !has_default_action(SIGINT) || !has_default_action(SIGTERM)) return;
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return;
  read_end_ = kiv::base::UniqueFd(ends[0]);
  write_end_ = kiv::base::UniqueFd(ends[1]);
  auto started = kiv::base::start_thread([fd = read_end_.get(), give_back = std::move(give_back)] {
    for (;;) {
      char byte = kStop;
      ssize_t n = ::read(fd, &byte, 1);
      if (n < 0 && errno == EINTR) continue;
      if (n != 1 || byte == kStop) return;
      give_back();
      // Now the signal does what it would have done.
      ::signal(SIGINT, SIG_DFL);
      ::signal(SIGTERM, SIG_DFL);
      ::raise(byte);
    }
  });
  if (!started) {
    failure_ = std::move(started).error();
    return;
  }
  watcher_ = std::move(*started);
  g_pipe = write_end_.get();
  struct sigaction action {};
  action.sa_handler = on_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGINT, &action, nullptr);
  ::sigaction(SIGTERM, &action, nullptr);
  installed_ = true;
}

InterruptWatch::~InterruptWatch() {
  if (!installed_) return;
  std::lock_guard lock(g_install);
  ::signal(SIGINT, SIG_DFL);
  ::signal(SIGTERM, SIG_DFL);
  g_pipe = -1;
  char byte = kStop;
  while (::write(write_end_.get(), &byte, 1) < 0 && errno == EINTR) {
  }
  watcher_.join();
}

}  // namespace kiv::platform::linux_x11
