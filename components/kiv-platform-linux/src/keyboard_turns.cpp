#include "keyboard_turns.hpp"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <utility>
#include <vector>

#include "keyboard_line.hpp"
#include "kiv/base/call_scope.hpp"
#include "kiv/platform/input.hpp"
#include "process_stops.hpp"
#include "x11.hpp"

namespace kiv::platform::linux_x11 {

namespace {

using Clock = std::chrono::steady_clock;

// Without the server's notices of a new owner, the lock is looked at this often.
constexpr auto kLookWithoutNotices = std::chrono::milliseconds(20);
// With them, a waiter still looks now and then: a notice it missed costs no
// more, and a holder that stopped is seen to be stopped.
constexpr auto kLookAnyway = std::chrono::milliseconds(500);
// How often a waiter looks at who is in its way.
constexpr auto kJudgeEvery = std::chrono::milliseconds(500);
// The property a zero-length append to which tells the server's time.
constexpr const char* kTimeProperty = "_KIV_KEYBOARD_TIME";
// A look that found the lock held still answers for keys sent this soon
// after it was asked for: a waiter takes the lock over only from a holder
// stopped far longer.
constexpr auto kSeenHeldLately = std::chrono::seconds(1);
static_assert(kSeenHeldLately < kStoppedPartyLimit);
// How many looks keys wait for when each answer comes too late to count.
constexpr int kFreshLooks = 3;

struct ChangeFilter {
  int fixes_event_base;
  unsigned long own_window;
  const std::set<unsigned long>* lines;
};

Bool is_change(Display*, XEvent* event, XPointer arg) {
  const auto* filter = reinterpret_cast<const ChangeFilter*>(arg);
  if (filter->fixes_event_base >= 0 && event->type == filter->fixes_event_base + XFixesSelectionNotify) {
    return reinterpret_cast<XFixesSelectionNotifyEvent*>(event)->window == filter->own_window;
  }
  switch (event->type) {
    case CreateNotify:
    case DestroyNotify:
    case ConfigureNotify:
    case ReparentNotify:
    case MapNotify:
    case UnmapNotify:
    case GravityNotify:
    case CirculateNotify:
      // The line's own notices and those of its children: xany.window is the line.
      return filter->lines->count(event->xany.window) ? True : False;
    default:
      return False;
  }
}

}  // namespace

KeyboardTurns::~KeyboardTurns() {
  if (!x_.alive()) return;
  release();
  if (window_) XDestroyWindow(x_.display(), window_);
  XFlush(x_.display());
}

void KeyboardTurns::ensure_window() {
  if (window_) return;
  Display* d = x_.display();
  XSetWindowAttributes attributes{};
  window_ = XCreateWindow(d, x_.root(), -1, -1, 1, 1, 0, 0, InputOnly, CopyFromParent, 0, &attributes);
  int event_base = 0, error_base = 0;
  if (x_.extensions().xfixes() && XFixesQueryExtension(d, &event_base, &error_base)) fixes_event_base_ = event_base;
}

unsigned long KeyboardTurns::server_time() {
  Display* d = x_.display();
  const ::Atom property = x_.atom(kTimeProperty);
  // Selected only for the one notice, so that none is left to gather.
  XSelectInput(d, window_, PropertyChangeMask);
  XChangeProperty(d, window_, property, XA_INTEGER, 8, PropModeAppend, nullptr, 0);
  XSelectInput(d, window_, NoEventMask);
  XSync(d, False);
  unsigned long time = 0;
  XEvent event;
  while (XCheckTypedWindowEvent(d, window_, PropertyNotify, &event)) {
    if (event.xproperty.atom == property) time = event.xproperty.time;
  }
  return time;
}

void KeyboardTurns::listen(bool on) {
  if (fixes_event_base_ < 0 || on == listening_) return;
  Display* d = x_.display();
  ErrorTrap trap(d);
  XFixesSelectSelectionInput(d, window_, x_.atom(kKeyboardLockSelection),
                             on ? XFixesSetSelectionOwnerNotifyMask | XFixesSelectionWindowDestroyNotifyMask |
                                      XFixesSelectionClientCloseNotifyMask
                                : 0);
  if (!trap.sync() && on) fixes_event_base_ = -1;  // a server that refuses: look now and then instead
  listening_ = on && fixes_event_base_ >= 0;
}

void KeyboardTurns::watch_line(unsigned long line) {
  if (line == watched_line_) return;
  Display* d = x_.display();
  ErrorTrap trap(d);  // the old line may be gone already
  if (watched_line_) XSelectInput(d, watched_line_, NoEventMask);
  watched_line_ = line;
  if (line) {
    XSelectInput(d, line, SubstructureNotifyMask | StructureNotifyMask);
    watched_lines_.insert(line);
  }
  trap.sync();
}

void KeyboardTurns::stop_waiting() {
  watch_line(None);  // a round trip: the server has sent every notice of the line
  listen(false);
  take_change_events();  // notices that came meanwhile are of no use any more
  watched_lines_.clear();
}

Result<bool> KeyboardTurns::enter() {
  Display* d = x_.display();
  // A line found gone as this one steps in: the next one, at once.
  for (int tries = 0; tries < 2; ++tries) {
    if (!line_) {
      auto line = keyboard_line(x_, before_line_, &no_line_);
      if (!line) return kiv::base::err(std::move(line).error());
      line_ = *line;
      if (!line_) return false;
    }
    // Watched before the entry goes in: no change after it is missed.
    watch_line(line_);
    if (entry_) return true;
    ErrorTrap trap(d);
    // Made aside, marked, then moved into the line in one request: on top,
    // and never seen there unmarked.
    XSetWindowAttributes attributes{};
    const ::Window entry = XCreateWindow(d, window_, 0, 0, 1, 1, 0, 0, InputOnly, CopyFromParent, 0, &attributes);
    XChangeProperty(d, entry, x_.atom(kKeyboardWaiterProperty), XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&window_), 1);
    XReparentWindow(d, entry, line_, 0, 0);
    if (trap.sync()) {
      entry_ = entry;
      waiters_[entry] = window_;
      return true;
    }
    XDestroyWindow(d, entry);  // the line went meanwhile
    line_ = 0;
    no_line_ = "the line went as it stood in it";
  }
  return false;
}

std::optional<unsigned long> KeyboardTurns::waiter_of(unsigned long entry) {
  if (auto known = waiters_.find(entry); known != waiters_.end()) return known->second;
  ErrorTrap trap(x_.display());  // the entry may be gone already
  ::Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  // The request's own answer: an error of an earlier request says nothing of this entry.
  if (XGetWindowProperty(x_.display(), entry, x_.atom(kKeyboardWaiterProperty), 0, 1, False, XA_WINDOW, &type,
                         &format, &count, &after, &data) != Success) {
    if (data) XFree(data);
    return std::nullopt;
  }
  unsigned long waiter = None;
  if (data && type == XA_WINDOW && format == 32 && count == 1) {
    waiter = *reinterpret_cast<unsigned long*>(data) & 0xffffffffUL;
  }
  if (data) XFree(data);
  if (waiter) waiters_[entry] = waiter;  // an entry's mark never changes
  return waiter;
}

bool KeyboardTurns::set_owner(unsigned long time) {
  if (before_set_) before_set_();
  Display* d = x_.display();
  const ::Atom selection = x_.atom(kKeyboardLockSelection);
  const auto asked = Clock::now();
  const auto continued = continuations();
  // Read before the set: a stop just after it is one while holding.
  const auto stopped_before = time_stopped();
  XSetSelectionOwner(d, selection, window_, time);
  if (XGetSelectionOwner(d, selection) != window_) return false;
  held_ = true;
  lost_ = false;
  checked_at_ = asked;
  checked_continuations_ = continued;
  acquired_ = time;
  stopped_when_taken_ = stopped_before;
  continued_when_taken_ = continued;
  return true;
}

std::optional<KeyboardTurns::Look> KeyboardTurns::step() {
  Display* d = x_.display();
  Look look;
  // The time comes first: a set made with it is ignored by the server if
  // anyone set the lock after what is read below.
  look.time = server_time();
  // Its notices came before the time: a waiter sent to the end of the line
  // while it was stopped takes nothing.
  take_change_events();
  if (sent_back_ || !line_) return std::nullopt;
  // Another client may have rewritten or removed the root window's listing:
  // every waiter then finds or makes the line listed now, so that there is
  // one line, and one first waiter.
  if (find_keyboard_line(x_) != line_) {
    leave_line();
    queued_ = true;
    abandon_line();
    moved_ = true;
    return std::nullopt;
  }
  ::Window root = None, parent = None, *children = nullptr;
  unsigned int count = 0;
  std::vector<unsigned long> entries;
  {
    ErrorTrap trap(d);
    const int queried = XQueryTree(d, line_, &root, &parent, &children, &count);
    if (queried && !trap.sync()) count = 0;
    if (queried) entries.assign(children, children + count);  // bottom to top: first come first
    if (children) XFree(children);
    if (!queried || trap.failed()) {
      line_ = entry_ = 0;  // the line is gone, and the entries in it
      return std::nullopt;
    }
  }
  look.owner = XGetSelectionOwner(d, x_.atom(kKeyboardLockSelection));
  if (before_marks_) before_marks_();
  std::map<unsigned long, unsigned long> still;
  std::vector<std::pair<unsigned long, unsigned long>> line;  // entry, waiter
  // An entry ahead of this one's that went since the line was read may be
  // one whose waiter took the lock after its owner was read: this look is
  // outdated then, and takes nothing.
  bool ahead_went = false, past_mine = false;
  for (unsigned long entry : entries) {
    if (entry == entry_) past_mine = true;
    const auto marked = waiter_of(entry);
    if (!marked) {
      ahead_went = ahead_went || !past_mine;
      continue;
    }
    const unsigned long waiter = *marked;
    if (!waiter) continue;  // not a waiter's
    still[entry] = waiter;
    if (entry != entry_ && waiter == window_) {
      XDestroyWindow(d, entry);  // an earlier entry of this one's, left behind
      continue;
    }
    // One that has taken the lock and is about to leave the line.
    if (waiter == look.owner && entry != entry_) continue;
    line.emplace_back(entry, waiter);
  }
  waiters_ = std::move(still);
  const auto mine = std::find_if(line.begin(), line.end(), [&](const auto& e) { return e.first == entry_; });
  if (mine == line.end()) {
    entry_ = 0;  // out of the line (a client took it out): in again, at its end
    return std::nullopt;
  }
  look.first = mine == line.begin() && !ahead_went;
  if (mine != line.begin()) {
    look.ahead = (mine - 1)->first;
    look.ahead_waiter = (mine - 1)->second;
  }
  if (look.first && look.owner == None && look.time && set_owner(look.time)) leave_line();
  return look;
}

Result<bool> KeyboardTurns::take(std::chrono::milliseconds wait) {
  if (held_) return true;
  if (!x_.alive()) return kiv::base::err(connection_lost(x_.name()));
  ensure_window();
  const auto deadline = Clock::now() + wait;
  if (!queued_) {
    write_record();
    queued_ = true;
    sent_back_ = false;
    unlined_since_.reset();
    stopped_when_queued_ = time_stopped();
    judging_.emplace(Clock::now());
    judged_ = Clock::now();
  }
  // Notices of the lock's new owners come only while this one waits.
  listen(true);
  for (;;) {
    take_change_events();  // what changed so far is read next
    if (sent_back_) {
      // Seen stopped too long, it lost its place to those behind it.
      const bool stopped = time_stopped() > stopped_when_queued_;
      release();
      return fail(ErrorKind::timed_out,
                  std::string(kiv::platform::kKeyboardPlaceLost) + " on X display " + x_.name() +
                      (stopped ? " while it was stopped: the typists behind it went first"
                               : ": the typist behind it sent it to the end of the line"),
                  "type the text again");
    }
    auto in_line = enter();
    if (!in_line) {
      release();
      return kiv::base::err(std::move(in_line).error());
    }
    const bool entered = *in_line;
    std::optional<Look> look;
    if (entered) look = step();
    if (!x_.alive()) return kiv::base::err(connection_lost(x_.name()));
    if (entered) {
      unlined_since_.reset();
    } else if (auto given_up = judge_no_line()) {
      release();
      return fail(ErrorKind::timed_out, *given_up, "look at what else changes the root window of the display");
    }
    if (!look) {
      // Into the listed line at once, before those who come after.
      if (std::exchange(moved_, false)) continue;
      if (Clock::now() >= deadline) return false;
      // Out of the line (it went, or a client took this one out): in again
      // now; with no line to stand in (no second connection), a while later.
      if (!entered) wait_for_change(std::min(deadline, Clock::now() + kLookAnyway));
      continue;
    }
    if (!held_ && Clock::now() - judged_ >= kJudgeEvery) {
      judged_ = Clock::now();
      bool acted = false;
      if (auto given_up = judge_others(*look, acted)) {
        release();
        return fail(ErrorKind::timed_out, *given_up, "type again once it has finished, or end it");
      }
      if (!x_.alive()) return kiv::base::err(connection_lost(x_.name()));
      if (acted && !held_) continue;  // the line moved: look again now
    }
    if (held_) {
      stop_waiting();
      judging_.reset();
      return true;
    }
    if (Clock::now() >= deadline) return false;
    wait_for_change(deadline);
  }
}

bool KeyboardTurns::take_change_events() {
  ChangeFilter filter{fixes_event_base_, window_, &watched_lines_};
  bool changed = false;
  XEvent event;
  while (x_.alive() && XCheckIfEvent(x_.display(), &event, is_change, reinterpret_cast<XPointer>(&filter))) {
    changed = true;
    if (event.type == DestroyNotify && event.xdestroywindow.window == line_) line_ = entry_ = 0;
    // Only the waiter just behind moves an entry: to the end of the line.
    if (event.type == ConfigureNotify && entry_ && event.xconfigure.window == entry_) sent_back_ = true;
  }
  return changed;
}

void KeyboardTurns::wait_for_change(Clock::time_point deadline) {
  Display* d = x_.display();
  XFlush(d);
  const auto look = fixes_event_base_ >= 0 ? kLookAnyway : kLookWithoutNotices;
  for (;;) {
    if (take_change_events() || !x_.alive()) return;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(std::min(deadline - Clock::now(), Clock::duration(look)));
    if (left.count() <= 0) return;
    pollfd ready{ConnectionNumber(d), POLLIN, 0};
    const int polled = ::poll(&ready, 1, static_cast<int>(left.count()));
    // Nothing came (look again anyway), or a signal came (the caller checks for it).
    if (polled <= 0) return;
  }
}

void KeyboardTurns::abandon_line() {
  const unsigned long old = line_;
  watch_line(None);
  line_ = entry_ = 0;
  // No longer listed, it would part its waiters from those of the listed
  // line: they find that one too once it is gone, and its kept client goes.
  take_down_unlisted_lines(x_);
  const auto listing = listed_lines(x_);
  if (std::find(listing.lines.begin(), listing.lines.end(), old) == listing.lines.end()) {
    ErrorTrap trap(x_.display());  // gone already when it was kept
    XDestroyWindow(x_.display(), old);
    trap.sync();
  }
}

std::optional<std::string> KeyboardTurns::judge_no_line() {
  const auto now = Clock::now();
  if (!unlined_since_) {
    unlined_since_ = now;
    unlined_noticed_ = false;
  }
  const std::string why = " stand in line on X display " + x_.name() + ": " +
                          (no_line_.empty() ? std::string("no line could be had") : no_line_);
  if (now - *unlined_since_ >= kHeldTurnLimit) {
    return std::string(kiv::platform::kKeyboardWaitGivenUp) + " after " + std::to_string(kHeldTurnLimit.count()) +
           " s: this process could not" + why;
  }
  if (!unlined_noticed_ && now - *unlined_since_ >= kWaitNoticeAfter) {
    unlined_noticed_ = true;
    kiv::base::call_notice("waiting for the keyboard: this process cannot" + why);
  }
  return std::nullopt;
}

void KeyboardTurns::leave_line() {
  queued_ = false;
  if (!entry_) return;
  ErrorTrap trap(x_.display());  // the line may have taken it along already
  XDestroyWindow(x_.display(), entry_);
  waiters_.erase(entry_);
  entry_ = 0;
  trap.sync();
}

void KeyboardTurns::write_record() {
  std::string label = kiv::base::call_label();
  if (label.empty()) label = program_invocation_short_name;
  const std::string record = party_record(this_party(std::move(label)));
  XChangeProperty(x_.display(), window_, x_.atom(kKeyboardPartyProperty), x_.atom("UTF8_STRING"), 8,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(record.data()),
                  static_cast<int>(record.size()));
}

TurnWatch::Seen KeyboardTurns::seen(unsigned long window) {
  TurnWatch::Seen out;
  if (!window || window == window_) return out;
  out.window = window;
  Display* d = x_.display();
  ErrorTrap trap(d);  // the window may be gone already
  ::Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  const int read = XGetWindowProperty(d, window, x_.atom(kKeyboardPartyProperty), 0, 1024, False, AnyPropertyType,
                                      &type, &format, &count, &after, &data);
  if (read == Success && !trap.failed() && data && format == 8) {
    out.party = parse_party(std::string_view(reinterpret_cast<const char*>(data), count));
  }
  if (data) XFree(data);
  if (out.party) out.state = party_state(*out.party);
  return out;
}

std::optional<std::string> KeyboardTurns::judge_others(const Look& look, bool& acted) {
  const TurnWatch::Seen holding = seen(look.owner);
  const auto verdict = judging_->look(holding, seen(look.ahead_waiter), Clock::now());
  if (verdict.notice) kiv::base::call_notice(*verdict.notice);
  // Only the first in line takes the turn over, with the time read before
  // it saw the holder: a holder that let go meanwhile lost nothing.
  if (verdict.revoke_holder && look.first && look.time && set_owner(look.time)) {
    leave_line();
    kiv::base::call_notice(TurnWatch::who(holding) + " was stopped for " +
                           std::to_string(kStoppedPartyLimit.count()) +
                           " s holding the keyboard's turn: the turn goes on without it");
    acted = true;
  }
  if (verdict.drop_ahead && look.ahead) {
    // To the end of the line: one request, whatever others do meanwhile.
    ErrorTrap trap(x_.display());  // it may be gone already
    XRaiseWindow(x_.display(), look.ahead);
    trap.sync();
    acted = true;
  }
  if (acted) return std::nullopt;
  return verdict.give_up;
}

bool KeyboardTurns::still_held() {
  if (!held_ || !x_.alive()) return held_;
  const auto asked = Clock::now();
  const auto continued = continuations();
  const unsigned long owner = XGetSelectionOwner(x_.display(), x_.atom(kKeyboardLockSelection));
  if (owner == window_) {
    checked_at_ = asked;
    checked_continuations_ = continued;
    return true;
  }
  held_ = false;
  lost_ = true;
  // Stopped since: measured, or continued (the measuring thread may not
  // have run yet), or unable to look for as long as a waiter needs to see
  // a holder stopped before it takes over (its handler may not have run yet).
  loss_.while_stopped = time_stopped() > stopped_when_taken_ || continuations() != continued_when_taken_ ||
                        Clock::now() - checked_at_ >= kStoppedPartyLimit;
  loss_.holder = owner ? TurnWatch::who(seen(owner)) : std::string();
  return false;
}

bool KeyboardTurns::held_now() {
  // The answer of a look holds only until the holder is stopped long enough
  // to be taken over from: a process stopped just after the look (or while
  // the server answered) finds out here, before its keys go out. A clock
  // that ran on while it was stopped tells, even before the continuation
  // is counted.
  for (int look = 0; look < kFreshLooks; ++look) {
    if (!held_) return false;
    if (Clock::now() - checked_at_ < kSeenHeldLately &&
        continuations() == checked_continuations_) {
      return true;
    }
    if (!still_held()) return false;
  }
  return held_;  // the server itself answers this slowly
}

void KeyboardTurns::release() {
  judging_.reset();
  lost_ = false;
  if (!window_ || !x_.alive()) {
    held_ = queued_ = false;
    return;
  }
  Display* d = x_.display();
  if (held_) {
    held_ = false;
    if (before_set_) before_set_();
    // As of the time it was taken: the server ignores this once anyone set
    // the lock since, so a turn taken over is never let go.
    XSetSelectionOwner(d, x_.atom(kKeyboardLockSelection), None, acquired_);
    // The server tells the owner it lost the selection, even to no one:
    // a long-lived process must not gather such notices, one a turn.
    XSync(d, False);
    XEvent lost;
    while (XCheckTypedWindowEvent(d, window_, SelectionClear, &lost)) {
    }
  }
  if (queued_) leave_line();
  stop_waiting();
  XFlush(d);
}

}  // namespace kiv::platform::linux_x11
