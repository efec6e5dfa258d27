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

// Stops this process; a child it forks continues it a second after seeing
// it stopped. The child's pid.
pid_t stop_for_a_second() {
  const pid_t self = getpid();
  const pid_t waker = fork();
  if (waker == 0) {
    while (state_of(self) != 'T') usleep(1000);
    usleep(1'000'000);
    kill(self, SIGCONT);
    _exit(0);
  }
  kill(self, SIGSTOP);
  return waker;
}

// Stops this process for about a second, while its every thread holds
// SIGCONT blocked, and takes the signal only a while after it goes on: the
// continuation is handled late, as on a busy machine whose thread chosen
// for the handler gets no processor for a moment.
void continued_late() {
  sigset_t cont;
  sigemptyset(&cont);
  sigaddset(&cont, SIGCONT);
  pthread_sigmask(SIG_BLOCK, &cont, nullptr);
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
  sigset_t cont;
  sigemptyset(&cont);
  sigaddset(&cont, SIGCONT);
  pthread_sigmask(SIG_BLOCK, &cont, nullptr);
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

TEST(ProcessStopsDeathTest, AContinuationHandledLateStillCountsTheStop) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(continued_late(), ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(asked_before_the_handler_ran(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace kiv::platform::linux_x11
