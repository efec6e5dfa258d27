#include "process_stops.hpp"
#include "thread_states.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

namespace kiv::platform::linux_x11 {
namespace {

using std::chrono::milliseconds;

char state_of(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(in, line);
  const auto close = line.rfind(')');
  return close == std::string::npos || close + 2 >= line.size() ? '?' : line[close + 2];
}

// Stops this process; a child it forks continues it `length` after seeing
// it stopped. The child's pid.
pid_t stop_for(milliseconds length) {
  const pid_t self = getpid();
  const pid_t waker = fork();
  if (waker == 0) {
    while (state_of(self) != 'T') usleep(1000);
    usleep(static_cast<useconds_t>(length.count() * 1000));
    kill(self, SIGCONT);
    _exit(0);
  }
  kill(self, SIGSTOP);
  return waker;
}

pid_t stop_for_a_second() { return stop_for(milliseconds(1000)); }

// Blocks SIGCONT on this thread (and the threads it starts): the set blocked.
sigset_t continuations_blocked() {
  sigset_t cont;
  sigemptyset(&cont);
  sigaddset(&cont, SIGCONT);
  pthread_sigmask(SIG_BLOCK, &cont, nullptr);
  return cont;
}

// Stops this process for about a second, while its every thread holds
// SIGCONT blocked, and takes the signal only a while after it goes on: the
// continuation is handled late, as on a busy machine whose thread chosen
// for the handler gets no processor for a moment.
void continued_late() {
  const sigset_t cont = continuations_blocked();
  watch_stops();  // its thread inherits the blocked signal
  // The measuring thread takes its first look before the stop, however
  // busy the machine.
  while (!other_threads_sleep()) usleep(1000);
  const pid_t waker = stop_for_a_second();
  std::this_thread::sleep_for(milliseconds(300));
  pthread_sigmask(SIG_UNBLOCK, &cont, nullptr);
  waitpid(waker, nullptr, 0);
  _exit(time_stopped() >= milliseconds(800) ? 0 : 1);
}

// The same, asked by a thread that goes on before any thread has taken the
// signal: a holder that looks at its turn at once still knows it was stopped.
void asked_before_the_handler_ran() {
  const sigset_t cont = continuations_blocked();
  watch_stops();
  std::atomic<bool> continued{false};
  std::thread late([&] {
    while (!continued.load()) usleep(1000);
    usleep(300'000);
    pthread_sigmask(SIG_UNBLOCK, &cont, nullptr);  // the handler runs here
  });
  while (!other_threads_sleep()) usleep(1000);
  const pid_t waker = stop_for_a_second();
  continued.store(true);
  const auto stopped = time_stopped();
  late.join();
  waitpid(waker, nullptr, 0);
  _exit(stopped >= milliseconds(800) ? 0 : 1);
}

// Stopped twice while the signal of the first continuation is still held:
// the measuring thread, waiting for that signal, is stopped with the rest
// of the process, and the second stop counts as well as the first.
void stopped_again_while_the_first_continuation_waits() {
  const sigset_t cont = continuations_blocked();
  watch_stops();
  while (!other_threads_sleep()) usleep(1000);
  waitpid(stop_for(milliseconds(300)), nullptr, 0);
  // The measuring thread wakes late and waits for the held signal; should
  // it wake only after the second stop, both count in its one late look.
  std::this_thread::sleep_for(milliseconds(300));
  const pid_t waker = stop_for_a_second();
  std::this_thread::sleep_for(milliseconds(100));
  pthread_sigmask(SIG_UNBLOCK, &cont, nullptr);
  waitpid(waker, nullptr, 0);
  _exit(time_stopped() >= milliseconds(1100) ? 0 : 1);
}

TEST(ProcessStopsDeathTest, AContinuationHandledLateStillCountsTheStop) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(continued_late(), ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(asked_before_the_handler_ran(), ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(stopped_again_while_the_first_continuation_waits(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace kiv::platform::linux_x11
