#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "call_watchdog.hpp"

namespace kiv::platform::linux_x11 {
namespace {

using namespace std::chrono_literals;

struct SocketPair {
  int ends[2] = {-1, -1};
  SocketPair() { ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends); }
  ~SocketPair() {
    for (int fd : ends) {
      if (fd >= 0) ::close(fd);
    }
  }
};

// A read that nobody answers ends once the deadline passes: the watchdog
// shuts the socket down and the reader sees the end of the stream.
TEST(CallWatchdog, AnUnansweredCallEndsAtItsDeadline) {
  CallWatchdog watchdog;
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    SocketPair pair;
    ASSERT_GE(pair.ends[0], 0);
    auto guard = watchdog.arm(pair.ends[0], CallWatchdog::Clock::now() + 50ms);
    char byte = 0;
    EXPECT_EQ(::read(pair.ends[0], &byte, 1), 0);
    EXPECT_TRUE(guard.disarm());
  }
}

// A call that returns in time leaves the socket working, and a later guard
// starts afresh.
TEST(CallWatchdog, AnAnsweredCallKeepsItsSocket) {
  CallWatchdog watchdog;
  SocketPair pair;
  {
    auto guard = watchdog.arm(pair.ends[0], CallWatchdog::Clock::now() + 60s);
    ASSERT_EQ(::write(pair.ends[1], "x", 1), 1);
    char byte = 0;
    ASSERT_EQ(::read(pair.ends[0], &byte, 1), 1);
    EXPECT_FALSE(guard.disarm());
    EXPECT_FALSE(guard.disarm());
  }
  {
    auto guard = watchdog.arm(pair.ends[0], CallWatchdog::Clock::now() + 60s);
  }
  ASSERT_EQ(::write(pair.ends[1], "y", 1), 1);
  char byte = 0;
  EXPECT_EQ(::read(pair.ends[0], &byte, 1), 1);
  EXPECT_EQ(byte, 'y');
}

// An interrupt ends a call long before its deadline; with nothing watched,
// expiring changes nothing.
TEST(CallWatchdog, ExpiringNowEndsTheWatchedCall) {
  CallWatchdog watchdog;
  SocketPair idle;
  watchdog.expire_now();
  ASSERT_EQ(::write(idle.ends[1], "x", 1), 1);
  char byte = 0;
  ASSERT_EQ(::read(idle.ends[0], &byte, 1), 1);

  SocketPair pair;
  auto guard = watchdog.arm(pair.ends[0], CallWatchdog::Clock::now() + 600s);
  std::thread interrupter([&] { watchdog.expire_now(); });
  EXPECT_EQ(::read(pair.ends[0], &byte, 1), 0);
  interrupter.join();
  EXPECT_TRUE(guard.disarm());
}

// A job runs on the watchdog's own thread, which watches calls again once
// the job is over.
TEST(CallWatchdog, AJobRunsOnTheWatchingThread) {
  CallWatchdog watchdog;
  std::promise<std::thread::id> ran;
  watchdog.run([&] { ran.set_value(std::this_thread::get_id()); });
  EXPECT_NE(ran.get_future().get(), std::this_thread::get_id());
  SocketPair pair;
  auto guard = watchdog.arm(pair.ends[0], CallWatchdog::Clock::now() + 50ms);
  char byte = 0;
  EXPECT_EQ(::read(pair.ends[0], &byte, 1), 0);
  EXPECT_TRUE(guard.disarm());
}

// A job left behind (it waits for a peer that never answers) keeps its
// thread; calls are watched by another one, and a watchdog goes without
// waiting for a job still under way.
TEST(CallWatchdog, AJobThatNeverEndsDoesNotStopTheWatching) {
  auto hung = std::make_shared<SocketPair>();
  auto job = [hung](std::promise<void>* started) {
    return [hung, started] {
      started->set_value();
      char byte = 0;
      (void)::read(hung->ends[0], &byte, 1);  // until the test ends
    };
  };
  std::promise<void> first, second;
  auto watchdog = std::make_unique<CallWatchdog>();
  auto ticket = watchdog->run(job(&first));
  first.get_future().wait();
  watchdog->abandon(ticket);
  SocketPair pair;
  {
    auto guard = watchdog->arm(pair.ends[0], CallWatchdog::Clock::now() + 50ms);
    char byte = 0;
    EXPECT_EQ(::read(pair.ends[0], &byte, 1), 0);
    EXPECT_TRUE(guard.disarm());
  }
  watchdog->run(job(&second));
  second.get_future().wait();
  watchdog.reset();  // returns with the second job still waiting
  ::shutdown(hung->ends[0], SHUT_RDWR);  // lets both jobs end
}

// Time in which this process was stopped is not the peer's: a call whose
// deadline passed while the process was stopped goes on once it runs again.
TEST(CallWatchdog, TimeTheProcessWasStoppedDoesNotCount) {
  CallWatchdog watchdog;
  SocketPair pair;
  // Two seconds: on a loaded machine the child may take a while to stop
  // this process, and what is left of the deadline then is what this
  // process has to run in once it runs again.
  auto guard = watchdog.arm(pair.ends[0], CallWatchdog::Clock::now() + 2s);
  // A child stops this process for three seconds, past the deadline.
  const pid_t parent = ::getpid();
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::kill(parent, SIGSTOP);
    ::sleep(3);
    ::kill(parent, SIGCONT);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // The watchdog, overdue when the process ran again, has looked by now.
  std::this_thread::sleep_for(300ms);
  ASSERT_EQ(::send(pair.ends[1], "x", 1, MSG_NOSIGNAL), 1);
  char byte = 0;
  EXPECT_EQ(::read(pair.ends[0], &byte, 1), 1);
  EXPECT_FALSE(guard.disarm());
}

}  // namespace
}  // namespace kiv::platform::linux_x11
