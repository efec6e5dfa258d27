#pragma once
// Finds the key that produces a keysym in the active group of the layout,
// on its first or second level with the locked modifiers counted, borrowing
// a spare keycode for keysyms the group lacks there and giving it back
// afterwards. A borrowed keycode carries up to two keysyms (its first and
// second level), so the few spare keycodes go twice as far.
//
// Clients look a key event's meaning up in the server's mapping when they
// process it, which may be well after it was posted, so a borrowed keycode
// is rebound or given back only once it has been unused for a while: when
// the keysyms it holds are the ones least needed, at the start of a later
// batch, or when the map is destroyed (which waits for that moment).
// Adding a second keysym leaves the first level as it was. Consecutive
// batches typing the same characters reuse their keycodes.
//
// The spare keycodes are shared by every program on the display. Between
// kiv processes, of any host, a batch runs in its process's turn at the
// display's keyboard lock (keyboard_turns.hpp) while it binds, presses and
// releases, and each borrowed keycode is recorded on the root window with
// its owner's process id and process space until it is given back.
// Keycodes another live process borrowed are neither used nor borrowed;
// those of a process of this space that no longer exists are given back by
// the next batch.
//
// Keysyms of the layout count under their Unicode meaning too, so legacy
// keysyms (Cyrillic, Greek, Hebrew, ...) are typed with the layout's keys.

#include <chrono>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "kiv/platform/error.hpp"
#include "keyboard_turns.hpp"
#include "kiv/platform/linux_x11/key_symbols.hpp"
#include "x_connection.hpp"

namespace kiv::platform::linux_x11 {

struct KeyStroke {
  unsigned int keycode = 0;
  // Posted into the input stream: hold Shift around the key (the level,
  // with the locked modifiers counted).
  bool shift = false;
  // Sent to one window: the event's state (the level's modifiers and the
  // group in bits 13 and 14).
  unsigned int state = 0;
};

// Which events a batch posts: into the input stream, where the server's
// locked modifiers and group apply, or to one window with a state of its own.
enum class KeyTarget { input_stream, window };

// The root window property that records borrowed keycodes: CARDINAL
// triples of keycode, owner process id and the atom naming the owner's
// process space (see `pid_space_name`).
inline constexpr const char* kBorrowedKeycodesProperty = "_KIV_BORROWED_KEYCODES";

// Where this process's id means something: "_KIV_PID_SPACE {host name}
// {boot id} {pid namespace}" (when /proc does not tell, a name of this
// process alone). A kiv of another host or container sharing the display
// cannot check the owner, and counts it as live.
std::string pid_space_name();

// Where modifier keys that others hold and a batch lets go are recorded
// before they are let go, and cleared once they are pressed again: kept
// outside this process, the record gets them pressed again should it end
// first.
class ReleasedKeysRecord {
 public:
  virtual ~ReleasedKeysRecord() = default;
  virtual void released(std::span<const unsigned int> keycodes) = 0;
  virtual void restored() = 0;
};

class KeyboardMap {
 public:
  explicit KeyboardMap(XConnection& x, ReleasedKeysRecord* record = nullptr) : x_(x), turns_(x), record_(record) {}
  ~KeyboardMap();  // gives every borrowed keycode back
  KeyboardMap(const KeyboardMap&) = delete;
  KeyboardMap& operator=(const KeyboardMap&) = delete;

  // This process's turn at the display's keyboard, after those who asked
  // first: waits at most `wait` (keeping the place in line); true once held.
  Result<bool> take_turn(std::chrono::milliseconds wait) { return turns_.take(wait); }
  // Ends the turn (or leaves the line): modifier keys let go for others
  // are pressed again first.
  void end_turn();
  bool has_turn() const { return turns_.held(); }
  // Fails when the turn held was taken away (a round trip), saying whether
  // this process was stopped meanwhile; nothing more is to be typed then.
  Status turn_kept();
  // The same just before keys go out, with a round trip only when the turn
  // was not seen held lately or this process was stopped since.
  Status turn_kept_now();

  // Gives back keycodes of dead owners and our own borrowed long enough
  // ago, and reads the current layout (it may have changed since the last
  // batch). Outside a turn, the batch takes one, waiting at most `wait`.
  Status begin_batch(KeyTarget target = KeyTarget::input_stream,
                     std::chrono::milliseconds wait = std::chrono::milliseconds(8000));
  // Waits until the server has the batch's events; a turn the batch took
  // for itself ends with it.
  void end_batch();

  // The keyboard's state now (a round trip); none without XKB.
  std::optional<XkbStateRec> read_state();
  // Into the input stream: whether `now` differs from the state the layout
  // was read under in the group (or how it is made up), the locks or
  // modifiers held by others.
  bool moved(const XkbStateRec& now) const;
  // Follows such a change: the layout of the group and locks now on, and
  // modifier keys held by others let go for the rest of the batch.
  Status follow_state(const XkbStateRec& now);
  // The state the layout was read under.
  const XkbStateRec& layout_state() const { return layout_state_; }

  // The key in the layout; none when the layout lacks the keysym.
  std::optional<KeyStroke> existing(KeySymbol keysym) const;
  // The same, counted as a use of a borrowed keycode; nothing is bound.
  std::optional<KeyStroke> in_use(KeySymbol keysym);
  bool can_borrow() const { return !spare_.empty() || !borrowed_.empty(); }
  bool has_borrowed() const { return !borrowed_.empty(); }
  // How many spare keycodes other live processes hold; one may come free.
  std::size_t others_holding() const { return taken_.size(); }
  // The key in the layout, else a spare keycode mapped to the keysym. The
  // keysyms the batch needs next (`upcoming`) decide which borrowed keycode
  // to rebind when none is free, and are bound along with this one.
  std::optional<KeyStroke> stroke_for(KeySymbol keysym, std::span<const KeySymbol> upcoming = {});
  // Borrows keycodes for as many of them as fit without waiting.
  void prepare(std::span<const KeySymbol> keysyms);
  // A key of a batch went down or came up: a borrowed keycode that is down
  // is not rebound.
  void key_down(unsigned int keycode, bool down);
  // Sends what was posted to the server; a borrowed keycode's quiet time
  // counts from here.
  void flush();
  // Gives every borrowed keycode back now, after the settle time.
  void give_back_all();

 private:
  // The failure of a turn found lost: why, and who has it now.
  Status turn_lost() const;
  using Clock = std::chrono::steady_clock;
  struct Borrowed {
    unsigned int keycode;
    // One keysym, or two on the first and second level.
    std::vector<KeySymbol> keysyms;
    // A letter bound with its other case ({lower, upper}) on an alphabetic
    // key, so that Caps Lock is part of the key's type.
    bool cased = false;
    Clock::time_point last_use{};
    bool used_since_flush = false;
  };
  std::optional<KeyStroke> stroke_of(const Borrowed& b, KeySymbol keysym) const;
  // The layout's keys through XKB: the active group's first two levels;
  // with `find_spares`, also the keycodes without any keysym.
  void read_layout(bool find_spares);
  void index_borrowed();
  struct Record {
    unsigned long keycode = 0;
    unsigned long pid = 0;
    unsigned long space = 0;  // the atom of the owner's `pid_space_name`
  };
  using Records = std::vector<Record>;

  // A turn for tidying up, waiting at most `wait`; false when none came.
  bool tidying_turn(std::chrono::milliseconds wait);
  void read_modifier_keys();
  // The modifiers of `base_mods` that keys of others hold (not the batch's own).
  unsigned int held_by_others(unsigned int base_mods) const;
  Status release_held_modifiers();
  void press_released_again();
  void give_back(bool wait_until_settled);
  void note_use(unsigned int keycode);
  // Binds the missing keysyms of `wanted` (the first is needed now): on a
  // free second level, a spare keycode, or a borrowed keycode whose keysyms
  // are needed least; waits for that keycode's quiet time only for the
  // first (with `may_wait`).
  void bind(std::span<const KeySymbol> wanted, bool may_wait);
  bool pairable(KeySymbol keysym) const;
  Borrowed* rebindable(std::span<const KeySymbol> wanted, const std::set<unsigned int>& changed, bool may_wait);
  Clock::time_point quiet_since() const;
  // Reads the records, gives back the keycodes of dead owners and returns
  // the keycodes other processes hold: live ones, and those of another
  // process space, whose owner cannot be checked from here.
  std::set<unsigned int> settle_records();
  Records read_records();
  void write_records(const Records& records);
  unsigned long own_space();

  XConnection& x_;
  KeyboardTurns turns_;
  ReleasedKeysRecord* record_;  // may be none
  bool batch_turn_ = false;     // the batch began outside a turn and took one
  std::map<KeySymbol, KeyStroke> layout_;  // read from the server, not from Xlib's caches
  std::vector<unsigned int> spare_;
  std::vector<Borrowed> borrowed_;
  // A process holds at most half of the spare keycodes, so that a second
  // typist always finds some; beyond that it reuses its own.
  std::size_t max_borrowed_ = 1;
  KeyTarget target_ = KeyTarget::input_stream;
  unsigned int group_state_ = 0;  // the active group in bits 13 and 14
  bool caps_locked_ = false;      // Caps Lock is on and the batch goes into the input stream
  std::set<unsigned int> taken_;  // keycodes other live processes borrowed
  std::set<unsigned int> down_;   // keycodes whose key a batch holds down
  XkbStateRec layout_state_{};  // the group and locks the layout was read under
  std::map<unsigned int, unsigned int> modifier_keys_;  // keycode: the modifier bits it sets
  std::vector<unsigned int> released_;  // modifier keys of others let go for this turn
};

}  // namespace kiv::platform::linux_x11
