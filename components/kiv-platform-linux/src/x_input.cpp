#include "x_input.hpp"

#include "x11.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <utility>
#include <thread>

#include "key_reach.hpp"
#include "keyboard_map.hpp"
#include "keystroke_sequence.hpp"
#include "kiv/base/call_scope.hpp"
#include "kiv/base/interrupt.hpp"
#include "kiv/platform/input_sequences.hpp"
#include "process_stops.hpp"
#include "window_list.hpp"
#include "x_properties.hpp"

namespace kiv::platform::linux_x11 {

namespace {

unsigned int button_number(MouseButton button) {
  switch (button) {
    case MouseButton::right: return 3;
    case MouseButton::middle: return 2;
    case MouseButton::left: break;
  }
  return 1;
}

unsigned int button_mask(unsigned int button) { return button >= 1 && button <= 5 ? Button1Mask << (button - 1) : 0; }

unsigned int modifier_state(ModifierFlags flags) {
  unsigned int state = 0;
  if (flags.has(Modifier::shift)) state |= ShiftMask;
  if (flags.has(Modifier::control)) state |= ControlMask;
  if (flags.has(Modifier::option)) state |= Mod1Mask;
  if (flags.has(Modifier::command)) state |= Mod4Mask;
  return state;
}

Error unmapped_key(KeyCode code) {
  return Error{ErrorKind::invalid_argument, "key code " + std::to_string(code) + " has no key on this keyboard", {}};
}

// The code points one character types: "\r\n" is one line break.
std::vector<char32_t> typed_code_points(const std::string& text) {
  auto points = decode_utf8(text).value_or(std::vector<char32_t>{});
  std::vector<char32_t> out;
  for (std::size_t i = 0; i < points.size(); ++i) {
    if (points[i] == U'\n' && i > 0 && points[i - 1] == U'\r') continue;
    out.push_back(points[i]);
  }
  return out;
}

// The character a key press means: a character key with Shift gives its
// US Shift level ('?' for Shift and the slash key), which the layout in use
// may put on another key or level.
std::optional<KeySymbol> key_keysym(KeyCode code, ModifierFlags flags) {
  if (flags.has(Modifier::shift)) {
    if (auto shifted = shifted_keysym_for_key_code(code)) return shifted;
  }
  return keysym_for_key_code(code);
}

bool is_character_key(KeyCode code) { return shifted_keysym_for_key_code(code).has_value(); }

// The keysyms a batch's key presses and characters need, in the order the
// batch presses them.
std::vector<KeySymbol> keysyms_of(std::span<const InputEvent> events) {
  std::vector<KeySymbol> out;
  for (const auto& event : events) {
    if (auto* down = std::get_if<KeyDown>(&event)) {
      if (auto keysym = key_keysym(down->key, down->flags)) out.push_back(*keysym);
    } else if (auto* text = std::get_if<TypeCharacter>(&event)) {
      for (char32_t cp : typed_code_points(text->text)) {
        if (auto keysym = keysym_for_code_point(cp)) out.push_back(*keysym);
      }
    }
  }
  return out;
}

// Follows a batch's keysyms as it presses them: what is still to come
// decides which borrowed keycode may be rebound.
class KeysymCursor {
 public:
  explicit KeysymCursor(std::span<const InputEvent> events) : keysyms_(keysyms_of(events)) {}
  const std::vector<KeySymbol>& all() const { return keysyms_; }
  // The keysyms after the one pressed now, which it passes.
  std::span<const KeySymbol> after_next() {
    if (next_ < keysyms_.size()) ++next_;
    return std::span<const KeySymbol>(keysyms_).subspan(next_);
  }

 private:
  std::vector<KeySymbol> keysyms_;
  std::size_t next_ = 0;
};

// The longest wait for the server to handle posted buttons before the
// pointer moves on (another client may hold a button it reports down).
constexpr auto kButtonSettle = std::chrono::milliseconds(250);
// How often a character the layout lost while it was typed is borrowed a keycode.
constexpr int kFollowRounds = 3;
// Within the call's own limit, with time left to type.
constexpr auto kKeyboardWait = std::chrono::milliseconds(8000);
// A typist stopped this long (Ctrl-Z, SIGSTOP) types nothing more once
// continued: the desktop went on without it (the focus may be elsewhere,
// another typist may have had the keyboard). A shorter stop only delays it.
constexpr auto kLongStop = std::chrono::seconds(10);

// Nothing on the desktop takes keys now: unavailable, as a desktop out of reach.
Error no_focus(const std::string& display) {
  return Error{ErrorKind::unavailable, "no window has the keyboard focus on X display " + display + ": X drops every key",
               "activate the window to type into (app.activate, or a click into it) and retry"};
}

// Windows of one X client share the id bits above the server's resource mask.
bool same_program(XConnection& x, unsigned long a, unsigned long b) {
  const unsigned long mask = xcb_get_setup(XGetXCBConnection(x.display()))->resource_id_mask;
  return (a & ~mask) == (b & ~mask);
}

// Whether two windows are of one application: of one X client, or holding
// or held by such windows (a window manager may focus its frame instead of
// the window it holds). Round trips only when the clients differ.
bool same_application(XConnection& x, unsigned long a, unsigned long b) {
  if (same_program(x, a, b)) return true;
  const auto of_a = client_of(x, a);
  const auto of_b = client_of(x, b);
  return of_a && of_b && same_program(x, of_a->client, of_b->client);
}

// The deepest window under the pointer, from `from` down; `from` when that
// cannot be read.
unsigned long deepest_under_pointer(XConnection& x, unsigned long from) {
  ErrorTrap trap(x.display());  // a window on the way may go meanwhile
  unsigned long deepest = from;
  for (int depth = 0; depth < 32; ++depth) {
    ::Window root = None, child = None;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned int mask = 0;
    if (!XQueryPointer(x.display(), deepest, &root, &child, &rx, &ry, &wx, &wy, &mask) || child == None) break;
    deepest = child;
  }
  return trap.sync() ? deepest : from;
}

// "window 4194313 (XTerm)": the application window `window` belongs to.
std::string window_named(XConnection& x, unsigned long window) {
  const auto client = client_of(x, window);
  const unsigned long shown = client ? client->client : window;
  std::string text = "window " + std::to_string(shown);
  if (auto names = read_wm_class(x, shown); names && !names->second.empty()) text += " (" + names->second + ")";
  return text;
}

// A character's keys went into another program's window than the one typed into.
Error typed_elsewhere(XConnection& x, unsigned long window, unsigned long target) {
  return Error{ErrorKind::unavailable,
               "the keyboard focus left the window typed into on X display " + x.name() + ": 1 character went into " +
                   window_named(x, window) + " instead of " + window_named(x, target),
               "activate the window to type into, check what arrived there, and type the rest again"};
}

// The focus followed the pointer onto the typed window's program, yet the
// key may have met no window of it.
Error unsure_of_key(XConnection& x, unsigned long target) {
  return Error{ErrorKind::unavailable,
               "no window had the keyboard focus on X display " + x.name() +
                   ": it followed the pointer, and whether the last key reached " + window_named(x, target) +
                   " under it cannot be told",
               "activate the window to type into, check what arrived there, and type the rest again"};
}

// Whether this process was stopped for long since `since` (its stopped
// time then). Time it waited for the server, or fell behind on a busy
// machine, does not count: the call's limit catches a server that does not
// answer, and typing goes on.
std::optional<Error> stopped_long(std::chrono::milliseconds since, const std::string& display) {
  const auto stopped = time_stopped() - since;
  if (stopped < kLongStop) return std::nullopt;
  // A typist stopped this long loses its turn, whether or not another took it.
  return Error{ErrorKind::timed_out,
               std::string(kiv::platform::kKeyboardTurnLost) + " on X display " + display + " while it was stopped for " +
                   std::to_string(stopped.count()) + " ms",
               "type the rest again"};
}

bool types_characters(std::span<const InputEvent> events) {
  return std::any_of(events.begin(), events.end(),
                     [](const InputEvent& e) { return std::holds_alternative<TypeCharacter>(e); });
}

}  // namespace

bool uses_keyboard(std::span<const InputEvent> events) {
  return std::any_of(events.begin(), events.end(), [](const InputEvent& e) {
    return std::holds_alternative<KeyDown>(e) || std::holds_alternative<KeyUp>(e) ||
           std::holds_alternative<TypeCharacter>(e);
  });
}

namespace {

// After SIGINT or SIGTERM, or once its call is cancelled, a batch presses
// nothing more; what is down still comes up, and the pointer still goes back.
bool starts_something(const InputEvent& e) {
  return std::holds_alternative<TypeCharacter>(e) || std::holds_alternative<KeyDown>(e) ||
         std::holds_alternative<ButtonDown>(e) || std::holds_alternative<Wheel>(e) || std::holds_alternative<Pause>(e);
}

Status interrupted() {
  if (const int signal = kiv::base::interrupt_signal(); signal != 0) {
    return fail(ErrorKind::failed, "input was interrupted by signal " + std::to_string(signal));
  }
  return fail(ErrorKind::failed, "input was cancelled");
}

std::string utf8_of(char32_t cp) {
  std::string out;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
  return out;
}

// No spare keycode for a character the layout lacks: other kiv processes
// hold them all (one may come free), or the keyboard map has none.
Error no_spare_keycode(const KeyboardMap& keys, char32_t code_point) {
  if (keys.others_holding() > 0) {
    return Error{ErrorKind::invalid_argument,
                 "no spare keycode is free to type " + utf8_of(code_point) + "; other kiv processes hold " +
                     std::to_string(keys.others_holding()),
                 "retry when the other kiv typing has finished"};
  }
  return Error{ErrorKind::invalid_argument, "the keyboard map has no spare keycode",
               "free a keycode of the keyboard map (one without keysyms) for characters the layout lacks"};
}

bool waits_for_a_keycode(const Error& error) {
  return error.kind == ErrorKind::invalid_argument && error.message.starts_with("no spare keycode is free");
}

// Checks every key and character of a batch; nothing is posted on failure.
Status check_keys(const KeyboardMap& keys, std::span<const InputEvent> events) {
  bool spares_available = keys.can_borrow();
  for (const auto& event : events) {
    if (auto* down = std::get_if<KeyDown>(&event); down || std::get_if<KeyUp>(&event)) {
      KeyCode code = down ? down->key : std::get<KeyUp>(event).key;
      auto keysym = key_keysym(code, down ? down->flags : std::get<KeyUp>(event).flags);
      if (!keysym) return kiv::base::err(unmapped_key(code));
      Modifier m{};
      bool is_modifier = modifier_for_key(code, m) || code == key::caps_lock;
      if (!keys.existing(*keysym) && (is_modifier || !spares_available)) return kiv::base::err(unmapped_key(code));
    } else if (auto* text = std::get_if<TypeCharacter>(&event)) {
      if (auto typable = check_typed_text(text->text); !typable.ok()) return typable;
      auto points = decode_utf8(text->text);
      if (!points) return fail(ErrorKind::invalid_argument, "text is not valid UTF-8");
      for (char32_t cp : *points) {
        auto keysym = keysym_for_code_point(cp);
        if (!keysym) return fail(ErrorKind::invalid_argument, "text holds a control character that cannot be typed");
        if (!keys.existing(*keysym) && !spares_available) return kiv::base::err(no_spare_keycode(keys, cp));
      }
    }
  }
  return ok();
}

// Holds the keyboard for one batch: its lock and the layout read at its start.
class KeyboardBatch {
 public:
  KeyboardBatch(KeyboardMap& keys, KeyTarget target) : keys_(keys), target_(target) {}
  ~KeyboardBatch() {
    try {
      end();
    } catch (...) {  // memory ran out: the spare keycodes stay to the map's own restore
    }
  }
  // Begins the batch and checks its keys. When only spare keycodes are
  // missing and other kiv processes hold them, waits for one to come free,
  // within the keyboard's limit.
  Status begin(std::span<const InputEvent> events) {
    const auto deadline = std::chrono::steady_clock::now() + kKeyboardWait;
    for (;;) {
      auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      auto begun = keys_.begin_batch(target_, std::max(left, std::chrono::milliseconds(0)));
      begun_ = begun.ok();
      if (!begun.ok()) return begun;
      auto checked = check_keys(keys_, events);
      if (checked.ok() || !waits_for_a_keycode(checked.error()) || std::chrono::steady_clock::now() >= deadline) {
        return checked;
      }
      end();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  void end() {
    if (begun_) keys_.end_batch();
    begun_ = false;
  }

 private:
  KeyboardMap& keys_;
  KeyTarget target_;
  bool begun_ = false;
};

// Paces a batch's pauses: a pause counts from when the events before it
// were sent (a leading pause from the start of the call), so the round
// trip that delivers them and the work of the batch (its lock, the layout
// read) fall inside the pause instead of adding to it. The events are
// with the server before the pause ends.
class Pacer {
 public:
  Pacer(Display* display, KeyboardMap& keys) : display_(display), keys_(keys), sent_(Clock::now()) {}
  void event() { pending_ = true; }
  void pause(std::chrono::milliseconds duration) {
    if (pending_) {
      XFlush(display_);
      sent_ = Clock::now();
      pending_ = false;
    }
    keys_.flush();
    if (duration.count() > 0) std::this_thread::sleep_until(sent_ + duration);
    sent_ = Clock::now();
  }

 private:
  using Clock = std::chrono::steady_clock;
  Display* display_;
  KeyboardMap& keys_;
  Clock::time_point sent_;
  bool pending_ = false;
};

class GlobalPoster {
 public:
  GlobalPoster(XConnection& x, KeyboardMap& keys, Point origin, std::span<const InputEvent> events,
               TypingProgress& progress)
      : x_(x), origin_(origin), keys_(keys), cursor_(events), pacer_(x.display(), keys), progress_(progress) {}

  Status post(std::span<const InputEvent> events) {
    if (!x_.extensions().xtest()) {
      return fail(ErrorKind::unavailable, "the X server offers no XTEST extension", "start the X server with XTEST");
    }
    KeyboardBatch batch(keys_, KeyTarget::input_stream);
    const bool typing = uses_keyboard(events);
    if (typing) {
      // Keys sent while no window has the focus go nowhere: a while for one
      // to have it (a window manager starting over), else nothing is sent.
      if (!wait_for_key_reach(x_, kFocusWait)) return kiv::base::err(no_focus(x_.name()));
      if (types_characters(events) && !sequence_.prepare()) {
        if (!x_.alive()) return kiv::base::err(connection_lost(x_.name()));
        return fail(ErrorKind::unavailable, "the X server offers no XTEST extension", "start the X server with XTEST");
      }
      if (auto begun = batch.begin(events); !begun.ok()) return begun;
      keys_.prepare(cursor_.all());
    }
    bool stopped = false;
    for (const auto& event : events) {
      if (starts_something(event) && (stopped = stopped || kiv::base::call_cancelled() || !failure_.ok())) {
        continue;
      }
      if (!std::holds_alternative<Pause>(event)) pacer_.event();
      std::visit([this](const auto& e) { apply(e); }, event);
      // A process stopped in a pause may have lost its turn meanwhile.
      if (typing && std::holds_alternative<Pause>(event) && failure_.ok()) failure_ = keys_.turn_kept();
    }
    XSync(x_.display(), False);  // the events are with the server when the call returns
    if (!failure_.ok()) return failure_;
    if (stopped) return interrupted();
    return ok();
  }

 private:
  // X carries coordinates in 16 bits: a point is clamped to the screen (as
  // the server does with any point off it) before it could wrap around.
  std::pair<int, int> root_point(Point at) const {
    const int width = DisplayWidth(x_.display(), DefaultScreen(x_.display()));
    const int height = DisplayHeight(x_.display(), DefaultScreen(x_.display()));
    return {clamped_axis(at.x + origin_.x, width), clamped_axis(at.y + origin_.y, height)};
  }
  static int clamped_axis(double value, int size) {
    if (std::isnan(value)) return 0;
    return static_cast<int>(std::lround(std::clamp(value, 0.0, static_cast<double>(std::max(size, 1) - 1))));
  }
  void move_to(Point at) {
    auto [x, y] = root_point(at);
    XTestFakeMotionEvent(x_.display(), -1, x, y, CurrentTime);
  }
  // Toolkits treat a motion between press and release as a drag: buttons
  // move the pointer only when it is elsewhere.
  void move_if_elsewhere(Point at) {
    auto [x, y] = root_point(at);
    ::Window root = 0, child = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned int mask = 0;
    if (XQueryPointer(x_.display(), x_.root(), &root, &child, &rx, &ry, &wx, &wy, &mask) && rx == x && ry == y) return;
    XTestFakeMotionEvent(x_.display(), -1, x, y, CurrentTime);
  }
  // The server may handle a button event after a later motion has moved
  // the pointer, and then delivers it where the pointer went: a motion
  // after buttons (the pointer going back after a click) waits until the
  // server reports the buttons in the state they were left in.
  void apply(const PointerMove& e) {
    settle_buttons();
    move_to(e.at);
  }
  void apply(const ButtonDown& e) {
    move_if_elsewhere(e.at);
    press(button_number(e.button), true);
  }
  void apply(const ButtonUp& e) {
    move_if_elsewhere(e.at);
    press(button_number(e.button), false);
  }
  void press(unsigned int button, bool down) {
    XTestFakeButtonEvent(x_.display(), button, down ? True : False, CurrentTime);
    const unsigned int mask = button_mask(button);
    touched_buttons_ |= mask;
    held_buttons_ = down ? held_buttons_ | mask : held_buttons_ & ~mask;
  }
  void settle_buttons() {
    if (touched_buttons_ == 0) return;
    const auto deadline = std::chrono::steady_clock::now() + kButtonSettle;
    for (;;) {
      ::Window root = 0, child = 0;
      int rx = 0, ry = 0, wx = 0, wy = 0;
      unsigned int mask = 0;
      const bool read = XQueryPointer(x_.display(), x_.root(), &root, &child, &rx, &ry, &wx, &wy, &mask);
      // Another device may hold a button too: only the ones posted count.
      if (!read || (mask & touched_buttons_) == held_buttons_ || std::chrono::steady_clock::now() >= deadline) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    touched_buttons_ = 0;
  }
  void apply(const Wheel& e) {
    if (e.vertical == 0 && e.horizontal == 0) return;  // X has no wheel event without a direction
    move_if_elsewhere(e.at);
    click_wheel(e.vertical > 0 ? 4 : 5, wheel_presses(e.vertical));
    click_wheel(e.horizontal > 0 ? 6 : 7, wheel_presses(e.horizontal));
  }
  void click_wheel(unsigned int button, std::int32_t presses) {
    for (std::int32_t i = 0; i < presses; ++i) {
      press(button, true);
      press(button, false);
    }
  }
  // A character key goes down with the Shift of its character's level in
  // the layout in use (a slash is Shift and 7 under a German layout, a colon
  // needs no Shift under a French one), whatever Shift the combination
  // holds; the locks do not count here (Caps Lock does not turn Control+A
  // into Control+Shift+A). Other keys keep the combination's Shift.
  void apply(const KeyDown& e) {
    auto stroke = keys_.stroke_for(*key_keysym(e.key, e.flags), cursor_.after_next());
    if (!stroke) return;
    if (failure_ = keys_.turn_kept_now(); !failure_.ok()) return;
    const bool want_shift = (stroke->state & ShiftMask) != 0;
    if (is_character_key(e.key) && want_shift != e.flags.has(Modifier::shift)) {
      if (auto shift = keys_.existing(0xffe1)) {
        XTestFakeKeyEvent(x_.display(), shift->keycode, want_shift ? True : False, CurrentTime);
        keys_.key_down(shift->keycode, want_shift);
        shift_changed_[stroke->keycode] = want_shift;
      }
    }
    XTestFakeKeyEvent(x_.display(), stroke->keycode, True, CurrentTime);
    keys_.key_down(stroke->keycode, true);
    // Out now, on the turn just seen held, not after a stop at the pause.
    XFlush(x_.display());
  }
  void apply(const KeyUp& e) {
    auto stroke = keys_.stroke_for(*key_keysym(e.key, e.flags));
    if (!stroke) return;
    XTestFakeKeyEvent(x_.display(), stroke->keycode, False, CurrentTime);
    keys_.key_down(stroke->keycode, false);
    // Shift as the combination holds it again.
    auto changed = shift_changed_.find(stroke->keycode);
    if (changed == shift_changed_.end()) return;
    if (auto shift = keys_.existing(0xffe1)) {
      XTestFakeKeyEvent(x_.display(), shift->keycode, changed->second ? False : True, CurrentTime);
      keys_.key_down(shift->keycode, !changed->second);
    }
    shift_changed_.erase(changed);
  }
  // Before each character the group, the locks and the modifiers others
  // hold are checked against the layout it is typed with; when they moved,
  // the layout follows (and held modifiers are let go), and a character the
  // new layout lacks is borrowed a keycode outside it, which serves in every
  // group. The keys then go in one sequence with the layout's locks (see
  // keystroke_sequence.hpp). A character counts as typed once the server
  // has handled its keys.
  void apply(const TypeCharacter& e) {
    bool whole = true;
    for (char32_t cp : typed_code_points(e.text)) {
      if (!failure_.ok() || !halt_.ok()) {
        whole = false;
        break;
      }
      const auto before = time_stopped();
      // After a stop, the server says first whether the turn is still this one's.
      if (failure_ = keys_.turn_kept_now(); !failure_.ok()) return;
      if (auto stopped = stopped_long(progress_.stopped_at_answer, x_.name())) {
        failure_ = kiv::base::err(std::move(*stopped));
        return;
      }
      const KeySymbol keysym = *keysym_for_code_point(cp);
      const auto upcoming = cursor_.after_next();
      auto stroke = keys_.stroke_for(keysym, upcoming);
      for (int round = 0; round < kFollowRounds; ++round) {
        auto now = keys_.read_state();
        if (!now || !keys_.moved(*now)) break;
        if (auto followed = keys_.follow_state(*now); !followed.ok()) {
          failure_ = std::move(followed);
          return;
        }
        stroke = keys_.in_use(keysym);
        if (!stroke) stroke = keys_.stroke_for(keysym, upcoming);
      }
      if (!stroke) {
        failure_ = kiv::base::err(no_spare_keycode(keys_, cp));
        return;
      }
      if (!press(*stroke)) return;
      // Stopped while the server answered: this character is typed, no more.
      if (auto stopped = stopped_long(before, x_.name())) halt_ = kiv::base::err(std::move(*stopped));
    }
    if (whole && failure_.ok()) ++progress_.typed;
    if (!halt_.ok()) failure_ = std::move(halt_);
  }
  bool press(const KeyStroke& stroke) {
    FakeKey keys[4];
    std::size_t count = 0;
    auto shift = stroke.shift ? keys_.existing(0xffe1) : std::nullopt;
    if (shift) keys[count++] = {shift->keycode, true};
    keys[count++] = {stroke.keycode, true};
    keys[count++] = {stroke.keycode, false};
    if (shift) keys[count++] = {shift->keycode, false};
    const XkbStateRec& layout = keys_.layout_state();
    // Keys that met no focused window are not counted; those X dropped go
    // again once a window has the focus, within a while.
    std::optional<std::chrono::steady_clock::time_point> unfocused_until;
    for (;;) {
      // Stopped since the turn was last seen held, it may be gone: no key
      // goes out once it is.
      if (auto kept = keys_.turn_kept_now(); !kept.ok()) {
        failure_ = std::move(kept);
        return false;
      }
      auto answer = sequence_.send(layout, std::span<const FakeKey>(keys, count));
      if (!answer) {
        failure_ = kiv::base::err(connection_lost(x_.name()));
        return false;
      }
      // Locks someone moved just before the keys were set back for them: theirs again.
      if (answer->state && (answer->state->locked_group != layout.locked_group ||
                            answer->state->locked_mods != layout.locked_mods)) {
        sequence_.set_locks(*answer->state);
      }
      KeyReach reach = answer->reach;
      // A focus not seen before is looked at once: one off the screen takes
      // the keys to nothing a user sees.
      if (reach == KeyReach::window && answer->focus != seen_focus_) {
        if (shows_on_screen(x_, answer->focus)) {
          seen_focus_ = answer->focus;
        } else {
          reach = KeyReach::nowhere;
        }
      }
      if (reach == KeyReach::window) {
        // The hold's characters go into the program the first one met.
        if (!progress_.target) progress_.target = answer->focus;
        if (same_application(x_, answer->focus, progress_.target)) break;
        failure_ = kiv::base::err(typed_elsewhere(x_, answer->focus, progress_.target));
        return false;
      }
      // Keys that went to whatever was under the pointer are counted where
      // they went, and never sent again.
      if (reach == KeyReach::under_pointer) {
        if (progress_.target && same_program(x_, answer->pointer_child, progress_.target)) break;
        failure_ = kiv::base::err(under_pointer(answer->pointer_child));
        return false;
      }
      if (!unfocused_until) unfocused_until = std::chrono::steady_clock::now() + kFocusWait;
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*unfocused_until - std::chrono::steady_clock::now());
      if (left.count() <= 0 || !wait_for_key_reach(x_, left)) {
        failure_ = kiv::base::call_cancelled() ? interrupted() : kiv::base::err(no_focus(x_.name()));
        return false;
      }
    }
    progress_.stopped_at_answer = time_stopped();
    return true;
  }
  void apply(const Pause& e) { pacer_.pause(e.duration); }

  // Why keys that went under the pointer onto `top`, a root's child of
  // another program than the one typed into (a window manager's frame
  // perhaps), are not counted.
  Error under_pointer(unsigned long top) {
    const unsigned long deepest = deepest_under_pointer(x_, top);
    // Inside a frame, over the typed window now: it may not have been there
    // when the key went.
    if (!progress_.target || same_program(x_, deepest, progress_.target)) {
      progress_.unsure = 1;
      return unsure_of_key(x_, progress_.target ? progress_.target : deepest);
    }
    // Another program's window, or a frame's edge (its window manager's: no
    // program of the desktop got the key).
    const auto client = client_of(x_, deepest);
    if (client && same_program(x_, client->client, deepest)) return typed_elsewhere(x_, deepest, progress_.target);
    return no_focus(x_.name());
  }

  XConnection& x_;
  Point origin_;
  KeyboardMap& keys_;
  KeysymCursor cursor_;
  Pacer pacer_;
  TypingProgress& progress_;
  KeystrokeSequence sequence_{x_};
  unsigned int touched_buttons_ = 0;  // the masks of buttons posted since the last motion
  unsigned int held_buttons_ = 0;     // of those, the ones left down
  std::map<unsigned int, bool> shift_changed_;  // keys down with Shift pressed (true) or let go for them
  unsigned long seen_focus_ = None;  // the last focus found on the screen
  Status failure_ = ok();          // what stopped the batch's typing
  Status halt_ = ok();             // what stops it after the character being typed
};

// A window-local coordinate as X can carry it (16 bits), never wrapped.
double wire_coordinate(double value) {
  if (std::isnan(value)) return 0;
  return std::round(std::clamp(value, -32768.0, 32767.0));
}

class WindowPoster {
 public:
  WindowPoster(XConnection& x, KeyboardMap& keys, ::Window window, std::span<const InputEvent> events,
               TypingProgress& progress)
      : x_(x), window_(window), keys_(keys), cursor_(events), pacer_(x.display(), keys), progress_(progress) {}

  Status post(std::span<const InputEvent> events) {
    {
      ErrorTrap trap(x_.display());
      XWindowAttributes a{};
      if (!XGetWindowAttributes(x_.display(), window_, &a) || trap.failed()) {
        return fail(ErrorKind::not_found, "window " + std::to_string(window_) + " not found");
      }
    }
    // Nothing is posted to a window whose program would never see it.
    if (presses_buttons(events) && !takes_core_events(ButtonPressMask, Reach::tree)) {
      return no_core_events("pointer", "use the foreground-preferred input policy");
    }
    if (presses_keys(events) && !takes_core_events(KeyPressMask, Reach::target)) {
      return no_core_events("key", "bring the window to the front and send the keys without --target");
    }
    KeyboardBatch batch(keys_, KeyTarget::window);
    const bool typing = uses_keyboard(events);
    if (typing) {
      if (auto begun = batch.begin(events); !begun.ok()) return begun;
      keys_.prepare(cursor_.all());
    }
    ErrorTrap trap(x_.display());
    trap_ = &trap;
    bool stopped = false;
    Status kept = ok();
    for (const auto& event : events) {
      // Keys and borrowed keycodes of a turn seen held, however long ago this process was stopped.
      if (typing && kept.ok() && starts_something(event) && !std::holds_alternative<Pause>(event)) {
        kept = keys_.turn_kept_now();
      }
      if (starts_something(event) && (stopped = stopped || kiv::base::call_cancelled() || !kept.ok())) continue;
      if (!std::holds_alternative<Pause>(event)) pacer_.event();
      std::visit([this](const auto& e) { apply(e); }, event);
      // A process stopped in a pause may have lost its turn meanwhile.
      if (typing && std::holds_alternative<Pause>(event) && kept.ok()) kept = keys_.turn_kept();
    }
    const bool accepted = trap.sync();
    confirm();
    trap_ = nullptr;
    if (!accepted) return fail(ErrorKind::failed, "the X server refused an event: " + trap.describe());
    if (!kept.ok()) return kept;
    if (stopped) return interrupted();
    return ok();
  }

 private:
  struct Delivery {
    ::Window window = None;
    ::Window subwindow = None;
    Point at;  // relative to `window`
  };

  static bool presses_buttons(std::span<const InputEvent> events) {
    return std::any_of(events.begin(), events.end(), [](const InputEvent& e) {
      return std::holds_alternative<ButtonDown>(e) || std::holds_alternative<Wheel>(e);
    });
  }

  static bool presses_keys(std::span<const InputEvent> events) {
    return std::any_of(events.begin(), events.end(), [](const InputEvent& e) {
      return std::holds_alternative<KeyDown>(e) || std::holds_alternative<TypeCharacter>(e);
    });
  }

  // Synthetic core events reach only clients that selected them on the
  // window they are sent to: keys go to the target itself (not propagated),
  // a pointer event to the window under its point, anywhere in the target's
  // tree. True when such a window has `mask` selected by some client.
  enum class Reach { target, tree };
  bool takes_core_events(long mask, Reach reach) {
    ErrorTrap trap(x_.display());  // a window of the tree may go meanwhile
    return selected_in_tree(window_, mask, reach == Reach::tree ? 32 : 0);
  }
  bool selected_in_tree(::Window w, long mask, int depth_left) {
    XWindowAttributes a{};
    if (!XGetWindowAttributes(x_.display(), w, &a)) return false;
    if (a.all_event_masks & mask) return true;
    ::Window root = None, parent = None, *children = nullptr;
    unsigned int count = 0;
    if (depth_left <= 0 || !XQueryTree(x_.display(), w, &root, &parent, &children, &count)) return false;
    bool found = false;
    for (unsigned int i = 0; i < count && !found; ++i) found = selected_in_tree(children[i], mask, depth_left - 1);
    if (children) XFree(children);
    return found;
  }
  Status no_core_events(const std::string& kind, const std::string& hint) const {
    return fail(ErrorKind::unsupported,
                "window " + std::to_string(window_) + " takes no core " + kind +
                    " events (its program reads input through XInput 2)",
                hint);
  }

  // Where the server would deliver a pointer event at a window-local point:
  // the deepest window under it that someone selected the event on, with
  // the child towards the deepest window as the subwindow.
  Delivery locate(Point at, long mask) {
    at = Point{wire_coordinate(at.x), wire_coordinate(at.y)};
    std::vector<std::pair<::Window, Point>> path{{window_, at}};
    int x = static_cast<int>(std::lround(at.x)), y = static_cast<int>(std::lround(at.y));
    for (int depth = 0; depth < 32; ++depth) {
      ::Window current = path.back().first, child = None, ignored = None;
      int cx = 0, cy = 0;
      if (!XTranslateCoordinates(x_.display(), current, current, x, y, &cx, &cy, &child) || child == None) break;
      XTranslateCoordinates(x_.display(), current, child, x, y, &cx, &cy, &ignored);
      x = cx;
      y = cy;
      path.push_back({child, Point{double(x), double(y)}});
    }
    for (std::size_t i = path.size(); i-- > 0;) {
      XWindowAttributes a{};
      if (!XGetWindowAttributes(x_.display(), path[i].first, &a)) break;
      ::Window sub = i + 1 < path.size() ? path[i + 1].first : None;
      if (a.all_event_masks & mask) return {path[i].first, sub, path[i].second};
      if (a.do_not_propagate_mask & mask) break;
    }
    return {window_, path.size() > 1 ? path[1].first : None, at};
  }

  Point root_point(::Window w, Point local) {
    int rx = 0, ry = 0;
    ::Window child = 0;
    XTranslateCoordinates(x_.display(), w, x_.root(), static_cast<int>(local.x), static_cast<int>(local.y), &rx, &ry,
                          &child);
    return Point{double(rx), double(ry)};
  }

  void send_button(int type, unsigned int button, Point at, unsigned int state) {
    long mask = type == ButtonPress ? ButtonPressMask : ButtonReleaseMask;
    auto [w, sub, local] = locate(at, mask);
    Point root = root_point(w, local);
    XEvent ev{};
    ev.xbutton.type = type;
    ev.xbutton.display = x_.display();
    ev.xbutton.window = w;
    ev.xbutton.root = x_.root();
    ev.xbutton.subwindow = sub;
    ev.xbutton.time = CurrentTime;
    ev.xbutton.x = static_cast<int>(local.x);
    ev.xbutton.y = static_cast<int>(local.y);
    ev.xbutton.x_root = static_cast<int>(root.x);
    ev.xbutton.y_root = static_cast<int>(root.y);
    ev.xbutton.state = state;
    ev.xbutton.button = button;
    ev.xbutton.same_screen = True;
    XSendEvent(x_.display(), w, False, mask, &ev);
  }

  void apply(const PointerMove& e) {
    auto [w, sub, local] = locate(e.at, PointerMotionMask);
    Point root = root_point(w, local);
    XEvent ev{};
    ev.xmotion.type = MotionNotify;
    ev.xmotion.display = x_.display();
    ev.xmotion.window = w;
    ev.xmotion.subwindow = sub;
    ev.xmotion.root = x_.root();
    ev.xmotion.time = CurrentTime;
    ev.xmotion.x = static_cast<int>(local.x);
    ev.xmotion.y = static_cast<int>(local.y);
    ev.xmotion.x_root = static_cast<int>(root.x);
    ev.xmotion.y_root = static_cast<int>(root.y);
    ev.xmotion.state = buttons_down_;
    ev.xmotion.same_screen = True;
    XSendEvent(x_.display(), w, False, PointerMotionMask, &ev);
  }
  void apply(const ButtonDown& e) {
    unsigned int b = button_number(e.button);
    send_button(ButtonPress, b, e.at, buttons_down_);
    buttons_down_ |= button_mask(b);
  }
  void apply(const ButtonUp& e) {
    unsigned int b = button_number(e.button);
    send_button(ButtonRelease, b, e.at, buttons_down_);
    buttons_down_ &= ~button_mask(b);
  }
  void apply(const Wheel& e) {
    for (auto [button, presses] : {std::pair{e.vertical > 0 ? 4u : 5u, wheel_presses(e.vertical)},
                                   std::pair{e.horizontal > 0 ? 6u : 7u, wheel_presses(e.horizontal)}}) {
      for (std::int32_t i = 0; i < presses; ++i) {
        send_button(ButtonPress, button, e.at, buttons_down_);
        send_button(ButtonRelease, button, e.at, buttons_down_ | button_mask(button));
      }
    }
  }
  void send_key(int type, unsigned int keycode, unsigned int state) {
    XEvent ev{};
    ev.xkey.type = type;
    ev.xkey.display = x_.display();
    ev.xkey.window = window_;
    ev.xkey.root = x_.root();
    ev.xkey.subwindow = None;
    ev.xkey.time = CurrentTime;
    ev.xkey.x = ev.xkey.y = 1;
    ev.xkey.x_root = ev.xkey.y_root = 1;
    ev.xkey.state = state;
    ev.xkey.keycode = keycode;
    ev.xkey.same_screen = True;
    XSendEvent(x_.display(), window_, False, type == KeyPress ? KeyPressMask : KeyReleaseMask, &ev);
  }
  // The key's level and group with the combination's other modifiers; a
  // character key's Shift is its level's (see GlobalPoster).
  unsigned int key_state(const KeyStroke& stroke, KeyCode code, ModifierFlags flags) const {
    unsigned int held = modifier_state(flags);
    if (is_character_key(code)) held &= ~static_cast<unsigned int>(ShiftMask);
    return held | stroke.state;
  }
  void apply(const KeyDown& e) {
    if (auto stroke = keys_.stroke_for(*key_keysym(e.key, e.flags), cursor_.after_next())) {
      send_key(KeyPress, stroke->keycode, key_state(*stroke, e.key, e.flags));
      keys_.key_down(stroke->keycode, true);
    }
  }
  void apply(const KeyUp& e) {
    if (auto stroke = keys_.stroke_for(*key_keysym(e.key, e.flags))) {
      send_key(KeyRelease, stroke->keycode, key_state(*stroke, e.key, e.flags));
      keys_.key_down(stroke->keycode, false);
    }
  }
  void apply(const TypeCharacter& e) {
    for (char32_t cp : typed_code_points(e.text)) {
      auto stroke = keys_.stroke_for(*keysym_for_code_point(cp), cursor_.after_next());
      if (!stroke) continue;
      send_key(KeyPress, stroke->keycode, stroke->state);
      send_key(KeyRelease, stroke->keycode, stroke->state);
    }
    ++sent_;
  }
  void apply(const Pause& e) {
    pacer_.pause(e.duration);  // a round trip: what was sent before it has been received
    confirm();
  }
  // The characters sent so far count as typed once a round trip has shown
  // the server received them without an error.
  void confirm() {
    if (x_.alive() && trap_ && !trap_->failed()) progress_.typed += sent_;
    sent_ = 0;
  }

  XConnection& x_;
  ::Window window_;
  KeyboardMap& keys_;
  KeysymCursor cursor_;
  Pacer pacer_;
  TypingProgress& progress_;
  ErrorTrap* trap_ = nullptr;  // the batch's, while it posts
  std::size_t sent_ = 0;       // characters sent since the last round trip
  unsigned int buttons_down_ = 0;
};

}  // namespace

Status post_global(XConnection& x, KeyboardMap& keys, std::span<const InputEvent> events, Point origin,
                   TypingProgress& progress) {
  return GlobalPoster(x, keys, origin, events, progress).post(events);
}

Status post_to_window(XConnection& x, KeyboardMap& keys, ::Window window, std::span<const InputEvent> events,
                      TypingProgress& progress) {
  return WindowPoster(x, keys, window, events, progress).post(events);
}

Result<Point> pointer_location(XConnection& x, Point origin) {
  ::Window root = 0, child = 0;
  int rx = 0, ry = 0, wx = 0, wy = 0;
  unsigned int mask = 0;
  if (!XQueryPointer(x.display(), x.root(), &root, &child, &rx, &ry, &wx, &wy, &mask)) {
    return fail(ErrorKind::failed, "the pointer is on another screen");
  }
  return Point{rx - origin.x, ry - origin.y};
}

}  // namespace kiv::platform::linux_x11
