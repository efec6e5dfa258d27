#pragma once
// The display's keyboard lock, taken in turn by the kiv processes of every
// host that share the display, in the order they asked for it. No server
// grab is held: a typist stopped anywhere leaves every other client running.
//
// The lock is a selection owned by a window of the holder's connection, so
// a holder that ends lets it go. Waiters stand in the display's line
// (keyboard_line.hpp): each has an entry, a child window of the line made
// for this wait, marked with its waiter's window. The server keeps children
// in stacking order and puts a new one on top, so the line's children,
// bottom to top, are the waiters in the order they came; an entry goes with
// its waiter's connection. Only the waiter at the bottom takes the lock,
// once nobody owns it, and then leaves the line.
//
// Every set of the lock carries a server time read before what justified
// it, so the server ignores one made on an outdated look (a waiter stopped
// between its look and its set): a take cannot steal the lock from one
// that took it meanwhile, and a release lets go only the turn it took.
//
// A waiter sleeps until the lock changes hands or the line changes. Each
// typist's window carries its record (turn_party.hpp): a waiter looks at
// the holder and at the waiter just ahead now and then, says who is in its
// way once it has waited a while, sends one seen stopped too long ahead of
// it to the end of the line, takes the turn over from a holder seen stopped
// too long (the first in line only), and gives up on a holder that keeps
// the turn too long. A holder that lost its turn while stopped finds out
// before its next keys (`still_held`).

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "kiv/platform/error.hpp"
#include "turn_party.hpp"
#include "x_connection.hpp"

namespace kiv::platform::linux_x11 {

// The selection whose owner holds the display's keyboard lock.
inline constexpr const char* kKeyboardLockSelection = "_KIV_KEYBOARD_LOCK";
// On each entry of the line: its waiter's window (WINDOW), which owns the
// lock once the waiter takes it and carries the waiter's record.
inline constexpr const char* kKeyboardWaiterProperty = "_KIV_KEYBOARD_WAITER";

class KeyboardTurns {
 public:
  explicit KeyboardTurns(XConnection& x) : x_(x) {}
  ~KeyboardTurns();  // lets the lock go, leaves the line
  KeyboardTurns(const KeyboardTurns&) = delete;
  KeyboardTurns& operator=(const KeyboardTurns&) = delete;

  // Joins the line (on the first call of a turn, typing for the calling
  // thread's call) and waits at most `wait` for the lock. True once it is
  // held; false while others are still ahead, the place in line kept for
  // the next call. Fails, out of the line, once a holder has kept the turn
  // too long (timed_out, naming it).
  Result<bool> take(std::chrono::milliseconds wait);
  // Lets the lock go, or gives the place in line up.
  void release();
  bool held() const { return held_; }
  // Whether the lock held is still this one's (a round trip): the first
  // waiter takes it over from a holder stopped too long. Once it is not,
  // `loss()` says what became of it.
  bool still_held();
  // Whether the lock is this one's as keys go out now: without a round
  // trip when it was last seen held so recently, with no stop since, that
  // no waiter could have taken it over; else as `still_held` says.
  bool held_now();
  struct Loss {
    bool while_stopped = false;  // this process was stopped since it took the lock
    std::string holder;          // who has the lock now, as texts name it; empty: nobody
  };
  const Loss& loss() const { return loss_; }
  // Whether the turn held was found lost (until the next turn or release).
  bool lost() const { return lost_; }

  // For tests: runs just before each set of the lock's owner, before a line
  // is made, and in each look once the line and the lock's owner are read,
  // before the entries' marks are.
  void pause_for_tests(std::function<void()> before_set, std::function<void()> before_line = {},
                       std::function<void()> before_marks = {}) {
    before_set_ = std::move(before_set);
    before_line_ = std::move(before_line);
    before_marks_ = std::move(before_marks);
  }

 private:
  // What one look at the line and the lock saw.
  struct Look {
    unsigned long time = 0;         // the server's, read before the rest
    unsigned long owner = 0;        // the lock's
    bool first = false;             // this one is first in line
    unsigned long ahead = 0;        // the entry just ahead
    unsigned long ahead_waiter = 0;  // its waiter's window
  };

  void ensure_window();
  // A time of the server's, now (0 when it did not say).
  unsigned long server_time();
  // Into the line, when not in it: finds or makes the line, and an entry.
  // Fails when the line cannot be made for lack of memory.
  Result<bool> enter();
  // Looks at the line and the lock, and takes the lock when this one is
  // first and nobody owns it; nullopt when this one is out of the line.
  std::optional<Look> step();
  // Sets the lock's owner to this one's window as of `time`; true when the
  // server took it.
  bool set_owner(unsigned long time);
  // The waiter an entry is marked with (None: not a waiter's); nullopt
  // when the entry is gone.
  std::optional<unsigned long> waiter_of(unsigned long entry);
  // Asks for the server's notices of the lock's new owners, or stops them.
  void listen(bool on);
  // Wakes on changes of the line (None: of no line).
  void watch_line(unsigned long line);
  // Neither notices nor a watched line any more, and none of theirs queued.
  void stop_waiting();
  // Waits for a change of the lock's owner or of the line, at most until `deadline`.
  void wait_for_change(std::chrono::steady_clock::time_point deadline);
  bool take_change_events();
  void leave_line();
  // Out of a line that is no longer the listed one, which goes when unlisted.
  void abandon_line();
  // While no line can be had: says so once it has waited a while; the
  // give-up text once it has waited too long.
  std::optional<std::string> judge_no_line();
  // Puts this typist's record on its window.
  void write_record();
  // Looks at the holder and at the waiter ahead (now and then), acts on
  // what the watch makes of them; the give-up text when it is time to.
  std::optional<std::string> judge_others(const Look& look, bool& acted);
  TurnWatch::Seen seen(unsigned long window);

  XConnection& x_;
  unsigned long window_ = 0;  // this typist's window, and the lock's owner while held
  unsigned long line_ = 0;
  unsigned long entry_ = 0;   // this waiter's place in the line, while in it
  bool queued_ = false;
  bool sent_back_ = false;
  bool moved_ = false;   // it left a line no longer listed, to stand in the listed one
  std::string no_line_;  // why no line could be had, when none could
  std::optional<std::chrono::steady_clock::time_point> unlined_since_;  // since when none could
  bool unlined_noticed_ = false;  // this waiter's entry was moved to the end of the line
  std::chrono::milliseconds stopped_when_queued_{0};  // this process's stopped time then
  bool held_ = false;
  bool lost_ = false;
  unsigned long acquired_ = 0;  // the server time the lock was taken at
  std::chrono::milliseconds stopped_when_taken_{0};  // this process's stopped time then
  std::uint64_t continued_when_taken_ = 0;           // and its continuations
  // When the last look that found the lock held was asked for, and the
  // continuations counted by then.
  std::chrono::steady_clock::time_point checked_at_{};
  std::uint64_t checked_continuations_ = 0;
  Loss loss_;
  int fixes_event_base_ = -1;   // the XFixes events, when the server has them
  bool listening_ = false;
  unsigned long watched_line_ = 0;
  std::set<unsigned long> watched_lines_;      // whose notices may still come
  std::map<unsigned long, unsigned long> waiters_;  // entry -> its waiter's window, as read
  std::optional<TurnWatch> judging_;            // while queued
  std::chrono::steady_clock::time_point judged_{};
  std::function<void()> before_set_, before_line_, before_marks_;
};

}  // namespace kiv::platform::linux_x11
