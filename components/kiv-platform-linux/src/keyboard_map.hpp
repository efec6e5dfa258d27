#pragma once
// Finds the key that produces a keysym, borrowing a spare keycode for
// keysyms the layout lacks and giving it back afterwards.
//
// Clients look a key event's meaning up in the server's mapping when they
// process it, which may be well after it was posted, so a borrowed keycode
// is given back only once it has been unused for a while: at the start of a
// later batch, or when the map is destroyed (which waits for that moment).
// Consecutive batches typing the same characters reuse their keycodes.

#include <chrono>
#include <map>
#include <optional>
#include <vector>

#include "kiv/platform/linux_x11/key_symbols.hpp"
#include "x_connection.hpp"

namespace kiv::platform::linux_x11 {

struct KeyStroke {
  unsigned int keycode = 0;
  bool shift = false;  // the keysym sits on the shifted level
};

class KeyboardMap {
 public:
  explicit KeyboardMap(XConnection& x) : x_(x) {}
  ~KeyboardMap();  // gives every borrowed keycode back
  KeyboardMap(const KeyboardMap&) = delete;
  KeyboardMap& operator=(const KeyboardMap&) = delete;

  // Reads the current layout (it may have changed since the last batch) and
  // gives back keycodes borrowed long enough ago.
  void begin_batch();
  void end_batch();

  // The key in the layout; none when the layout lacks the keysym.
  std::optional<KeyStroke> existing(KeySymbol keysym) const;
  bool can_borrow() const { return !spare_.empty() || !borrowed_.empty(); }
  // The key in the layout, else a spare keycode mapped to the keysym.
  std::optional<KeyStroke> stroke_for(KeySymbol keysym);
  // Borrows keycodes for all of them at once, then gives clients time to
  // learn the new mapping before any event uses it.
  void prepare(const std::vector<KeySymbol>& keysyms);

 private:
  struct Borrowed {
    unsigned int keycode;
    KeySymbol keysym;
  };
  void give_back(bool wait_until_settled);
  std::optional<KeyStroke> borrow(KeySymbol keysym);

  XConnection& x_;
  std::map<KeySymbol, KeyStroke> layout_;  // read from the server, not from Xlib's caches
  std::vector<unsigned int> spare_;
  std::vector<Borrowed> borrowed_;
  std::chrono::steady_clock::time_point last_use_{};
};

}  // namespace kiv::platform::linux_x11
