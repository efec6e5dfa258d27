#include "keyboard_turns.hpp"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "kiv/base/call_scope.hpp"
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

std::vector<unsigned long> read_queue(XConnection& x) {
  std::vector<unsigned long> queue;
  ::Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(x.display(), x.root(), x.atom(kKeyboardQueueProperty), 0, 4096, False, XA_WINDOW, &type,
                         &format, &count, &after, &data) == Success &&
      data && type == XA_WINDOW && format == 32) {
    auto* items = reinterpret_cast<unsigned long*>(data);  // Xlib hands 32-bit items out as longs
    for (unsigned long i = 0; i < count; ++i) queue.push_back(items[i] & 0xffffffffUL);
  }
  if (data) XFree(data);
  return queue;
}

void write_queue(XConnection& x, const std::vector<unsigned long>& queue) {
  const ::Atom property = x.atom(kKeyboardQueueProperty);
  if (queue.empty()) {
    XDeleteProperty(x.display(), x.root(), property);
    return;
  }
  XChangeProperty(x.display(), x.root(), property, XA_WINDOW, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(queue.data()), static_cast<int>(queue.size()));
}

// Holds the server for the few round trips of a look at the queue and the lock.
class ServerGrab {
 public:
  explicit ServerGrab(Display* display) : display_(display) { XGrabServer(display_); }
  ~ServerGrab() {
    XUngrabServer(display_);
    XFlush(display_);
  }
  ServerGrab(const ServerGrab&) = delete;
  ServerGrab& operator=(const ServerGrab&) = delete;

 private:
  Display* display_;
};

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
  const unsigned long mark = 1;
  XChangeProperty(d, window_, x_.atom(kKeyboardWaiterProperty), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&mark), 1);
  int event_base = 0, error_base = 0;
  if (x_.extensions().xfixes() && XFixesQueryExtension(d, &event_base, &error_base)) fixes_event_base_ = event_base;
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

void KeyboardTurns::stop_waiting() {
  watch(None);  // a round trip: the server has every change of what is watched
  listen(false);
  take_change_events();  // notices that came meanwhile are of no use any more
  watching_.clear();
}

bool KeyboardTurns::is_waiter(unsigned long window) {
  ErrorTrap trap(x_.display());
  ::Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  const int read = XGetWindowProperty(x_.display(), window, x_.atom(kKeyboardWaiterProperty), 0, 1, False,
                                      AnyPropertyType, &type, &format, &count, &after, &data);
  if (data) XFree(data);
  return read == Success && !trap.failed() && type != None;
}

unsigned long KeyboardTurns::step() {
  Display* d = x_.display();
  ServerGrab grab(d);
  const auto queue = read_queue(x_);
  std::vector<unsigned long> live;
  for (unsigned long window : queue) {
    if (std::find(live.begin(), live.end(), window) != live.end()) continue;
    if (window == window_ || is_waiter(window)) live.push_back(window);
  }
  // An entry lost to a writer that did not know it: back at the end.
  if (std::find(live.begin(), live.end(), window_) == live.end()) live.push_back(window_);
  unsigned long ahead = None;
  const auto mine = std::find(live.begin(), live.end(), window_);
  if (mine != live.begin()) {
    ahead = *(mine - 1);
  } else if (XGetSelectionOwner(d, x_.atom(kKeyboardLockSelection)) == None) {
    XSetSelectionOwner(d, x_.atom(kKeyboardLockSelection), window_, CurrentTime);
    live.erase(live.begin());
    held_ = true;
    queued_ = false;
  }
  if (live != queue) write_queue(x_, live);
  return ahead;
}

Result<bool> KeyboardTurns::take(std::chrono::milliseconds wait) {
  if (held_) return true;
  if (!x_.alive()) return kiv::base::err(connection_lost(x_.name()));
  ensure_window();
  const auto deadline = Clock::now() + wait;
  if (!queued_) {
    write_record();
    XChangeProperty(x_.display(), x_.root(), x_.atom(kKeyboardQueueProperty), XA_WINDOW, 32, PropModeAppend,
                    reinterpret_cast<const unsigned char*>(&window_), 1);
    queued_ = true;
    judging_.emplace(Clock::now());
    judged_ = Clock::now();
  }
  // Notices of the lock's new owners come only while this one waits.
  listen(true);
  for (;;) {
    take_change_events();  // what changed so far is read next
    const unsigned long ahead = step();
    if (!x_.alive()) return kiv::base::err(connection_lost(x_.name()));
    if (held_) {
      stop_waiting();
      judging_.reset();
      return true;
    }
    if (Clock::now() - judged_ >= kJudgeEvery) {
      judged_ = Clock::now();
      bool acted = false;
      if (auto given_up = judge_others(ahead, acted)) {
        release();
        return fail(ErrorKind::timed_out, *given_up, "type again once it has finished, or end it");
      }
      if (!x_.alive()) return kiv::base::err(connection_lost(x_.name()));
      if (acted) continue;  // the line moved: look again now
    }
    const bool ahead_lives = watch(ahead);
    if (Clock::now() >= deadline) return false;
    if (!ahead_lives) continue;  // the next look drops it
    wait_for_change(deadline);
  }
}

bool KeyboardTurns::watch(unsigned long window) {
  if (window == watched_) return true;
  Display* d = x_.display();
  ErrorTrap trap(d);  // either window may be gone already
  if (watched_) XSelectInput(d, watched_, NoEventMask);
  watched_ = window;
  if (window) {
    XSelectInput(d, window, StructureNotifyMask);
    watching_.insert(window);
  }
  return trap.sync();
}

namespace {

struct ChangeFilter {
  int fixes_event_base;
  unsigned long own_window;
  const std::set<unsigned long>* watching;
};

Bool is_change(Display*, XEvent* event, XPointer arg) {
  const auto* filter = reinterpret_cast<const ChangeFilter*>(arg);
  if (filter->fixes_event_base >= 0 && event->type == filter->fixes_event_base + XFixesSelectionNotify) {
    return reinterpret_cast<XFixesSelectionNotifyEvent*>(event)->window == filter->own_window;
  }
  if (event->type == DestroyNotify) return filter->watching->count(event->xdestroywindow.event) ? True : False;
  return False;
}

}  // namespace

bool KeyboardTurns::take_change_events() {
  ChangeFilter filter{fixes_event_base_, window_, &watching_};
  bool changed = false;
  XEvent event;
  while (x_.alive() && XCheckIfEvent(x_.display(), &event, is_change, reinterpret_cast<XPointer>(&filter))) {
    changed = true;
    if (event.type == DestroyNotify) watching_.erase(event.xdestroywindow.window);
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

void KeyboardTurns::leave_queue() {
  queued_ = false;
  drop(window_);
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

std::optional<std::string> KeyboardTurns::judge_others(unsigned long ahead, bool& acted) {
  const unsigned long holder = XGetSelectionOwner(x_.display(), x_.atom(kKeyboardLockSelection));
  const TurnWatch::Seen holding = seen(holder);
  const auto verdict = judging_->look(holding, seen(ahead), Clock::now());
  if (verdict.notice) kiv::base::call_notice(*verdict.notice);
  if (verdict.revoke_holder) {
    revoke(holder);
    kiv::base::call_notice(TurnWatch::who(holding) + " was stopped for " +
                           std::to_string(kStoppedPartyLimit.count()) +
                           " s holding the keyboard's turn: the turn goes on without it");
    acted = true;
  }
  if (verdict.drop_ahead) {
    drop(ahead);
    acted = true;
  }
  if (acted) return std::nullopt;
  return verdict.give_up;
}

void KeyboardTurns::revoke(unsigned long holder) {
  Display* d = x_.display();
  ServerGrab grab(d);
  const ::Atom selection = x_.atom(kKeyboardLockSelection);
  if (XGetSelectionOwner(d, selection) == holder) XSetSelectionOwner(d, selection, None, CurrentTime);
}

void KeyboardTurns::drop(unsigned long waiter) {
  ServerGrab grab(x_.display());
  auto queue = read_queue(x_);
  const auto size = queue.size();
  std::erase(queue, waiter);
  if (queue.size() != size) write_queue(x_, queue);
}

bool KeyboardTurns::still_held() {
  if (!held_ || !x_.alive()) return held_;
  if (XGetSelectionOwner(x_.display(), x_.atom(kKeyboardLockSelection)) == window_) return true;
  held_ = false;
  return false;
}

void KeyboardTurns::release() {
  judging_.reset();
  if (!window_ || !x_.alive()) {
    held_ = queued_ = false;
    return;
  }
  Display* d = x_.display();
  if (held_) {
    held_ = false;
    {
      // Only the lock's own owner lets it go: never another's.
      ServerGrab grab(d);
      const ::Atom selection = x_.atom(kKeyboardLockSelection);
      if (XGetSelectionOwner(d, selection) == window_) XSetSelectionOwner(d, selection, None, CurrentTime);
    }
    // The server tells the owner it lost the selection, even to no one:
    // a long-lived process must not gather such notices, one a turn.
    XSync(d, False);
    XEvent lost;
    while (XCheckTypedWindowEvent(d, window_, SelectionClear, &lost)) {
    }
  }
  if (queued_) leave_queue();
  stop_waiting();
  XFlush(d);
}

}  // namespace kiv::platform::linux_x11
