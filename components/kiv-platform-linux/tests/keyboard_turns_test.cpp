// The display's keyboard lock on a private Xvfb, taken by waiters on
// connections of their own: first come, first served; a holder or a waiter
// that ends (its connection closes) is passed over; a look made outdated
// while its waiter was held up takes nothing and lets nothing go.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "keyboard_line.hpp"
#include "keyboard_turns.hpp"
#include "kiv/platform/input.hpp"
#include "other_client.hpp"
#include "process_stops.hpp"
#include "stop_for_a_while.hpp"
#include "thread_states.hpp"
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
  waiter.queue(*keyboard_line(*x));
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

TEST_F(KeyboardTurnsTest, AFirstWaiterHeldUpBetweenItsLookAndItsTakeStealsNothing) {
  auto a = connect(), b = connect(), c = connect();
  ASSERT_TRUE(a && b && c);
  KeyboardTurns holder(*a), first(*b), second(*c);
  ASSERT_TRUE(taken(holder));
  EXPECT_FALSE(taken(first));
  EXPECT_FALSE(taken(second));
  holder.release();
  OtherClient other(desktop.display());
  bool paused = false;
  first.pause_for_tests([&] {
    if (std::exchange(paused, true)) return;
    // Stopped here after its look: sent to the end of the line, and the
    // next one takes the lock meanwhile.
    const auto entries = other.entries(find_keyboard_line(*c));
    ASSERT_EQ(entries.size(), 2u);
    XRaiseWindow(other.display(), entries.front());
    XSync(other.display(), False);
    other.tick();
    EXPECT_TRUE(taken(second));
  });
  EXPECT_FALSE(taken(first));
  EXPECT_TRUE(paused);
  EXPECT_TRUE(second.still_held());
  second.release();
  // Sent to the end of the line, it lost its place: its call fails, the next one stands in line again.
  auto lost = first.take(10s);
  ASSERT_FALSE(lost.ok());
  EXPECT_TRUE(lost.error().message.starts_with(kiv::platform::kKeyboardPlaceLost)) << lost.error().message;
  EXPECT_TRUE(taken(first, 10s));
}

// Both start at once: the second looks at the line with the first still in
// it and the lock free, and before it reads who the first entry is, the
// first takes the lock and leaves the line. The second's time was read after
// the first's, so a set of its own would not be ignored.
TEST_F(KeyboardTurnsTest, AWaiterWhoseLookTheOneAheadOutranByTakingTheLockTakesNothing) {
  auto a = connect(), b = connect();
  ASSERT_TRUE(a && b);
  OtherClient holder(desktop.display());
  holder.hold();
  KeyboardTurns first(*a), second(*b);
  EXPECT_FALSE(taken(first));  // first in line behind the holder
  holder.end();                // the lock is free: the first one's to take

  std::mutex mutex;
  std::condition_variable changed;
  bool first_looked = false, second_looked = false, first_done = false;
  auto wait_for = [&](const bool& flag) {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return flag; });
  };
  auto signal = [&](bool& flag) {
    std::lock_guard lock(mutex);
    flag = true;
    changed.notify_all();
  };
  first.pause_for_tests([&] {
    signal(first_looked);
    wait_for(second_looked);
  });
  bool first_took = false;
  std::thread typist([&] {
    first_took = taken(first, 10s);
    signal(first_done);
  });
  wait_for(first_looked);
  second.pause_for_tests({}, {}, [&] {
    if (second_looked) return;
    signal(second_looked);
    wait_for(first_done);
  });
  EXPECT_FALSE(taken(second));
  typist.join();
  EXPECT_TRUE(second_looked);
  EXPECT_TRUE(first_took);
  EXPECT_TRUE(first.still_held());
  EXPECT_FALSE(second.still_held());
  first.release();
  EXPECT_TRUE(taken(second, 10s));
}

TEST_F(KeyboardTurnsTest, AHolderWhoseTurnWasTakenOverLetsNothingGo) {
  auto a = connect();
  ASSERT_TRUE(a);
  KeyboardTurns holder(*a);
  ASSERT_TRUE(taken(holder));
  OtherClient first(desktop.display());
  // Taken over just as the holder lets go, as the first waiter takes it
  // from a holder seen stopped.
  bool paused = false;
  holder.pause_for_tests([&] {
    if (!std::exchange(paused, true)) first.take_over();
  });
  holder.release();
  EXPECT_TRUE(paused);
  EXPECT_EQ(XGetSelectionOwner(a->display(), a->atom(kKeyboardLockSelection)), first.window());
}

TEST_F(KeyboardTurnsTest, AHolderThatLostItsTurnKnowsWhetherItWasStoppedAndWhoHasItNow) {
  watch_stops();
  auto a = connect();
  ASSERT_TRUE(a);
  char window[32];
  for (const bool stopped : {false, true}) {
    SCOPED_TRACE(stopped ? "stopped" : "running");
    KeyboardTurns holder(*a);
    ASSERT_TRUE(taken(holder));
    OtherClient other(desktop.display());
    other.take_over();  // as a client that does not wait its turn
    if (stopped) stop_for_a_while();
    EXPECT_FALSE(holder.still_held());
    EXPECT_EQ(holder.loss().while_stopped, stopped);
    std::snprintf(window, sizeof window, "0x%lx", other.window());
    EXPECT_EQ(holder.loss().holder, std::string("the X client of window ") + window);
  }
  // Let go by another client: nobody has it.
  KeyboardTurns holder(*a);
  ASSERT_TRUE(taken(holder));
  OtherClient other(desktop.display());
  other.take_over();
  XSetSelectionOwner(other.display(), XInternAtom(other.display(), kKeyboardLockSelection, False), None, CurrentTime);
  XSync(other.display(), False);
  EXPECT_FALSE(holder.still_held());
  EXPECT_FALSE(holder.loss().while_stopped);
  EXPECT_EQ(holder.loss().holder, "");
}

// Its last look found the lock held; then it was stopped and taken over
// from before its next keys: they do not go out on that look's word.
TEST_F(KeyboardTurnsTest, AHolderStoppedAfterItsLastLookFindsItsTurnGoneBeforeItsNextKeys) {
  watch_stops();
  auto a = connect();
  ASSERT_TRUE(a);
  KeyboardTurns holder(*a);
  ASSERT_TRUE(taken(holder));
  ASSERT_TRUE(holder.still_held());
  EXPECT_TRUE(holder.held_now());
  OtherClient first(desktop.display());
  first.take_over();  // as the first waiter does once the holder is stopped too long
  stop_for_a_while();
  EXPECT_FALSE(holder.held_now());
  EXPECT_TRUE(holder.loss().while_stopped);
  EXPECT_FALSE(holder.held());
}

// As the waiter behind does with one it saw stopped too long: the waiter
// sent to the end of the line takes nothing, however the line goes on.
TEST_F(KeyboardTurnsTest, AWaiterSentToTheEndOfTheLineTakesNothingAndSaysSo) {
  auto a = connect(), b = connect();
  ASSERT_TRUE(a && b);
  KeyboardTurns holder(*a), waiter(*b);
  ASSERT_TRUE(taken(holder));
  EXPECT_FALSE(taken(waiter));
  OtherClient behind(desktop.display());
  const unsigned long line = find_keyboard_line(*a);
  const auto entries = behind.entries(line);
  ASSERT_EQ(entries.size(), 1u);
  behind.queue(line);
  XRaiseWindow(behind.display(), entries.front());
  XSync(behind.display(), False);
  holder.release();
  behind.end();  // the line is the waiter's alone, and the lock free
  auto result = waiter.take(1s);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().message, std::string(kiv::platform::kKeyboardPlaceLost) + " on X display " + b->name() +
                                        ": the typist behind it sent it to the end of the line");
  EXPECT_EQ(XGetSelectionOwner(a->display(), a->atom(kKeyboardLockSelection)), None);
  EXPECT_TRUE(OtherClient(desktop.display()).entries(line).empty());
  // Its next call stands in line again.
  EXPECT_TRUE(taken(waiter));
}

TEST_F(KeyboardTurnsTest, WaitersOfALineThatIsDestroyedStandInANewOne) {
  auto a = connect(), b = connect(), c = connect();
  ASSERT_TRUE(a && b && c);
  KeyboardTurns holder(*a), first(*b), second(*c);
  ASSERT_TRUE(taken(holder));
  EXPECT_FALSE(taken(first));
  EXPECT_FALSE(taken(second));
  const unsigned long old_line = find_keyboard_line(*a);
  ASSERT_NE(old_line, 0u);
  OtherClient hostile(desktop.display());
  XDestroyWindow(hostile.display(), old_line);
  XSync(hostile.display(), False);
  holder.release();
  // The first to look again stands first in a new line and has the turn.
  EXPECT_TRUE(taken(first, 10s));
  EXPECT_FALSE(taken(second));
  const unsigned long new_line = find_keyboard_line(*a);
  EXPECT_NE(new_line, 0u);
  EXPECT_NE(new_line, old_line);
  first.release();
  EXPECT_TRUE(taken(second, 10s));
}

// What other clients may leave in the root window's listing of lines: a
// typist that already stood in a line and a new one both get the turn in
// order, in one line, the listing readable again.
TEST_F(KeyboardTurnsTest, TypistsStandInOneLineWhateverAnotherClientWroteInTheListing) {
  struct Case {
    const char* name;
    std::function<void(Display*, ::Atom)> write;
  };
  const std::vector<Case> cases = {
      {"another type",
       [](Display* d, ::Atom listing) {
         XChangeProperty(d, DefaultRootWindow(d), listing, XA_STRING, 8, PropModeReplace,
                         reinterpret_cast<const unsigned char*>("x"), 1);
       }},
      {"another format",
       [](Display* d, ::Atom listing) {
         const unsigned short ids[2] = {1, 2};
         XChangeProperty(d, DefaultRootWindow(d), listing, XA_WINDOW, 16, PropModeReplace,
                         reinterpret_cast<const unsigned char*>(ids), 2);
       }},
      {"removed", [](Display* d, ::Atom listing) { XDeleteProperty(d, DefaultRootWindow(d), listing); }},
      {"windows that do not exist",
       [](Display* d, ::Atom listing) {
         const unsigned long ids[3] = {0x1fffff1, 0x1fffff2, 0x1fffff3};
         XChangeProperty(d, DefaultRootWindow(d), listing, XA_WINDOW, 32, PropModeReplace,
                         reinterpret_cast<const unsigned char*>(ids), 3);
       }},
      {"too many windows",
       [](Display* d, ::Atom listing) {
         const std::vector<unsigned long> ids(100, 0x1fffff1);
         XChangeProperty(d, DefaultRootWindow(d), listing, XA_WINDOW, 32, PropModeReplace,
                         reinterpret_cast<const unsigned char*>(ids.data()), static_cast<int>(ids.size()));
       }},
  };
  auto a = connect(), b = connect(), c = connect();
  ASSERT_TRUE(a && b && c);
  for (const auto& written : cases) {
    SCOPED_TRACE(written.name);
    KeyboardTurns holder(*a), stood(*b);
    // The one that stood in line before keeps its line in mind.
    ASSERT_TRUE(taken(holder));
    EXPECT_FALSE(taken(stood));
    holder.release();
    ASSERT_TRUE(taken(stood, 10s));
    stood.release();
    const unsigned long old_line = find_keyboard_line(*a);
    ASSERT_NE(old_line, 0u);
    {
      OtherClient other(desktop.display());
      written.write(other.display(), XInternAtom(other.display(), kKeyboardLineProperty, False));
      XSync(other.display(), False);
    }
    KeyboardTurns fresh(*c);
    ASSERT_TRUE(taken(holder, 10s));
    EXPECT_FALSE(taken(stood));  // first
    EXPECT_FALSE(taken(fresh));  // second
    const unsigned long line = find_keyboard_line(*a);
    ASSERT_NE(line, 0u);
    EXPECT_TRUE(listed_lines(*a).readable);
    EXPECT_EQ(OtherClient(desktop.display()).entries(line).size(), 2u);
    holder.release();
    EXPECT_FALSE(taken(fresh));
    EXPECT_TRUE(taken(stood, 10s));
    stood.release();
    EXPECT_TRUE(taken(fresh, 10s));
    fresh.release();
  }
}

TEST_F(KeyboardTurnsTest, TwoMakingTheLineAtOnceStandInOne) {
  auto a = connect(), b = connect(), c = connect();
  ASSERT_TRUE(a && b && c);
  KeyboardTurns first(*a), second(*b), third(*c);
  bool paused = false;
  first.pause_for_tests({}, [&] {
    // Another finds no line either and makes one before this one does.
    if (std::exchange(paused, true)) return;
    EXPECT_TRUE(taken(second));
  });
  EXPECT_FALSE(taken(first));
  EXPECT_TRUE(paused);
  EXPECT_FALSE(taken(third));
  second.release();
  // The first to come is first, whichever line each made or found.
  EXPECT_FALSE(taken(third));
  EXPECT_TRUE(taken(first, 10s));
  first.release();
  EXPECT_TRUE(taken(third, 10s));
}

}  // namespace
}  // namespace kiv::platform::linux_x11
