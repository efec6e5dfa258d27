// The display's keyboard lock on a private Xvfb, taken by waiters on
// connections of their own: first come, first served; a holder or a waiter
// that ends (its connection closes) is passed over.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "keyboard_turns.hpp"
#include "x11.hpp"
#include "x_desktop.hpp"

namespace kiv::platform::linux_x11 {
namespace {

using namespace std::chrono_literals;

bool taken(KeyboardTurns& turns, std::chrono::milliseconds wait = 0ms) {
  auto result = turns.take(wait);
  EXPECT_TRUE(result.ok()) << result.error().message;
  return result.ok() && *result;
}

// Another client as kiv processes of another build would be: its own
// connection, a window of it in the line or owning the lock.
class OtherClient {
 public:
  explicit OtherClient(const std::string& display) : display_(XOpenDisplay(display.c_str())) {
    window_ = XCreateWindow(display_, DefaultRootWindow(display_), -1, -1, 1, 1, 0, 0, InputOnly, CopyFromParent, 0,
                            nullptr);
  }
  ~OtherClient() { end(); }
  void hold() {
    XSetSelectionOwner(display_, XInternAtom(display_, kKeyboardLockSelection, False), window_, CurrentTime);
    XSync(display_, False);
  }
  void queue() {
    const unsigned long mark = 1;
    XChangeProperty(display_, window_, XInternAtom(display_, kKeyboardWaiterProperty, False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(&mark), 1);
    XChangeProperty(display_, DefaultRootWindow(display_), XInternAtom(display_, kKeyboardQueueProperty, False),
                    XA_WINDOW, 32, PropModeAppend, reinterpret_cast<const unsigned char*>(&window_), 1);
    XSync(display_, False);
  }
  // As a process that is killed: the server lets its window go.
  void end() {
    if (display_) XCloseDisplay(display_);
    display_ = nullptr;
  }

 private:
  Display* display_;
  unsigned long window_ = 0;
};

class KeyboardTurnsTest : public ::testing::Test {
 protected:
  std::unique_ptr<XConnection> connect() {
    auto x = XConnection::open(desktop.display(), 10s);
    EXPECT_TRUE(x.ok()) << x.error().message;
    return x.ok() ? std::move(*x) : nullptr;
  }
  kiv::test::XDesktop desktop{kiv::test::DesktopOptions{false, {}, -1}};
};

TEST_F(KeyboardTurnsTest, WaitersTakeTheLockInTheOrderTheyAsked) {
  auto a = connect(), b = connect(), c = connect(), d = connect();
  ASSERT_TRUE(a && b && c && d);
  KeyboardTurns first(*a), second(*b), third(*c), fourth(*d);
  ASSERT_TRUE(taken(first));
  // In line behind the holder: third, then second, then fourth.
  EXPECT_FALSE(taken(third));
  EXPECT_FALSE(taken(second));
  EXPECT_FALSE(taken(fourth));
  first.release();
  // However often the later ones look, the first in line has the next turn.
  for (int look = 0; look < 3; ++look) {
    EXPECT_FALSE(taken(second));
    EXPECT_FALSE(taken(fourth));
  }
  EXPECT_TRUE(taken(third, 10s));
  // One that gives its place up is passed over.
  fourth.release();
  third.release();
  EXPECT_TRUE(taken(second, 10s));
  EXPECT_FALSE(taken(fourth));  // back in line, at its end
  second.release();
  EXPECT_TRUE(taken(fourth, 10s));
  fourth.release();
  EXPECT_TRUE(taken(first));  // nobody in line
}

TEST_F(KeyboardTurnsTest, ATypistOutOfLineGetsNoNoticesOfOthersTurns) {
  // A long-lived process that typed once must not gather a notice for each
  // later turn of another typist, nor one for each of its own.
  auto a = connect(), b = connect();
  ASSERT_TRUE(a && b);
  KeyboardTurns once(*a), other(*b);
  ASSERT_TRUE(taken(other));
  EXPECT_FALSE(taken(once));  // in line, listening
  other.release();
  ASSERT_TRUE(taken(once, 10s));
  once.release();
  for (int turn = 0; turn < 10; ++turn) {
    ASSERT_TRUE(taken(other, 10s));
    other.release();
    ASSERT_TRUE(taken(once));
    once.release();
  }
  XSync(a->display(), False);
  EXPECT_EQ(XEventsQueued(a->display(), QueuedAfterReading), 0);
}

TEST_F(KeyboardTurnsTest, AWaiterSleepsUntilTheOnesAheadHaveEndedAndTakesItThen) {
  auto x = connect();
  ASSERT_TRUE(x);
  OtherClient holder(desktop.display()), waiter(desktop.display());
  holder.hold();
  waiter.queue();
  KeyboardTurns mine(*x);
  EXPECT_FALSE(taken(mine));
  // The holder is killed: the lock is free, but the waiter ahead comes first.
  holder.end();
  EXPECT_FALSE(taken(mine));
  // A waiter sleeping in line wakes when the one ahead of it ends.
  bool got = false;
  std::thread sleeper([&] { got = taken(mine, 30s); });
  waiter.end();
  sleeper.join();
  EXPECT_TRUE(got);
}

}  // namespace
}  // namespace kiv::platform::linux_x11
