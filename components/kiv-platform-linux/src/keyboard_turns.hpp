#pragma once
// The display's keyboard lock, taken in turn by the kiv processes of every
// host that share the display, in the order they asked for it.
//
// The lock is a selection owned by a window of the holder's connection, so
// a holder that ends lets it go. Waiters queue on a root window property,
// each by a window of its own connection (marked as a waiter's), in arrival
// order; an entry whose window is gone (its process ended) is dropped by
// the next waiter that looks. The first waiter takes the lock once nobody
// owns it. A waiter sleeps until the selection changes hands or the waiter
// just ahead of it ends, not polling.
//
// Each typist's window carries its record (turn_party.hpp): a waiter looks
// at the holder and at the waiter just ahead now and then, says who is in
// its way once it has waited a while, takes the turn or the place from one
// seen stopped too long, and gives up on a holder that keeps the turn too
// long. A holder that lost its turn while stopped finds out before its next
// keys (`still_held`).

#include <chrono>
#include <optional>
#include <set>

#include "kiv/platform/error.hpp"
#include "turn_party.hpp"
#include "x_connection.hpp"

namespace kiv::platform::linux_x11 {

// The selection whose owner holds the display's keyboard lock.
inline constexpr const char* kKeyboardLockSelection = "_KIV_KEYBOARD_LOCK";
// The root window property that queues the waiters: WINDOW items, first come first.
inline constexpr const char* kKeyboardQueueProperty = "_KIV_KEYBOARD_QUEUE";
// Set on each waiter's window, so that a window id the server handed on to
// another client is not taken for a waiter.
inline constexpr const char* kKeyboardWaiterProperty = "_KIV_KEYBOARD_WAITER";

class KeyboardTurns {
 public:
  explicit KeyboardTurns(XConnection& x) : x_(x) {}
  ~KeyboardTurns();  // lets the lock go, leaves the queue
  KeyboardTurns(const KeyboardTurns&) = delete;
  KeyboardTurns& operator=(const KeyboardTurns&) = delete;

  // Joins the queue (on the first call of a turn, typing for the calling
  // thread's call) and waits at most `wait` for the lock. True once it is
  // held; false while others are still ahead, the place in the queue kept
  // for the next call. Fails, out of the queue, once a holder has kept the
  // turn too long (timed_out, naming it).
  Result<bool> take(std::chrono::milliseconds wait);
  // Lets the lock go, or gives the place in the queue up.
  void release();
  bool held() const { return held_; }
  // Whether the lock held is still this one's (a round trip): a waiter
  // takes it from a holder stopped too long.
  bool still_held();

 private:
  // Under a server grab: drops the entries of waiters that ended, and takes
  // the lock when this one is first and the lock is free. Returns the
  // waiter just ahead (None when first).
  unsigned long step();
  void ensure_window();
  // Asks for the server's notices of the lock's new owners, or stops them.
  void listen(bool on);
  // Neither notices nor watched waiters any more, and none of theirs queued.
  void stop_waiting();
  bool is_waiter(unsigned long window);
  // Wakes on the end of `window` (None: of no one); false when it has ended already.
  bool watch(unsigned long window);
  // Waits for a change of the lock's owner or the end of the watched
  // waiter, at most until `deadline`.
  void wait_for_change(std::chrono::steady_clock::time_point deadline);
  bool take_change_events();
  void leave_queue();
  // Puts this typist's record on its window.
  void write_record();
  // Looks at the holder and at `ahead` (now and then), acts on what the
  // watch makes of them; the give-up text when it is time to.
  std::optional<std::string> judge_others(unsigned long ahead, bool& acted);
  TurnWatch::Seen seen(unsigned long window);
  // Under a server grab, ends `holder`'s turn when it still holds the lock.
  void revoke(unsigned long holder);
  // Under a server grab, takes `waiter` out of the queue.
  void drop(unsigned long waiter);

  XConnection& x_;
  unsigned long window_ = 0;   // this waiter's window, and the lock's owner while held
  bool queued_ = false;
  bool held_ = false;
  int fixes_event_base_ = -1;  // the XFixes events, when the server has them
  bool listening_ = false;
  unsigned long watched_ = 0;  // the waiter just ahead, whose end wakes this one
  std::set<unsigned long> watching_;
  std::optional<TurnWatch> judging_;  // while queued
  std::chrono::steady_clock::time_point judged_{};
};

}  // namespace kiv::platform::linux_x11
