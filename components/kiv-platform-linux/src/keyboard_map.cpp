#include "keyboard_map.hpp"

#include <algorithm>
#include <thread>

#include "x11.hpp"

namespace kiv::platform::linux_x11 {

namespace {

// How long a borrowed keycode keeps its meaning after its last use, so that
// clients have processed the events that used it.
constexpr auto kBorrowSettle = std::chrono::milliseconds(250);
// How long clients are given to read a new mapping before it is used.
constexpr auto kMappingNotice = std::chrono::milliseconds(50);

}  // namespace

KeyboardMap::~KeyboardMap() {
  if (x_.alive()) give_back(true);
}

void KeyboardMap::begin_batch() {
  if (!borrowed_.empty() && std::chrono::steady_clock::now() - last_use_ >= kBorrowSettle) give_back(false);
  layout_.clear();
  spare_.clear();
  int min_keycode = 0, max_keycode = 0;
  XDisplayKeycodes(x_.display(), &min_keycode, &max_keycode);
  int per = 0;
  int count = max_keycode - min_keycode + 1;
  KeySym* map = XGetKeyboardMapping(x_.display(), static_cast<::KeyCode>(min_keycode), count, &per);
  if (!map) return;
  auto is_borrowed = [&](unsigned int code) {
    return std::any_of(borrowed_.begin(), borrowed_.end(), [&](const Borrowed& b) { return b.keycode == code; });
  };
  for (int i = count - 1; i >= 0; --i) {
    bool empty = true;
    for (int j = 0; j < per && empty; ++j) empty = map[i * per + j] == NoSymbol;
    auto code = static_cast<unsigned int>(min_keycode + i);
    if (empty && !is_borrowed(code)) spare_.push_back(code);
  }
  // Unshifted levels first, lowest keycode first.
  for (int level = 0; level < 2 && level < per; ++level) {
    for (int i = 0; i < count; ++i) {
      KeySym sym = map[i * per + level];
      if (sym == NoSymbol) continue;
      layout_.emplace(static_cast<KeySymbol>(sym), KeyStroke{static_cast<unsigned int>(min_keycode + i), level == 1});
    }
  }
  XFree(map);
}

void KeyboardMap::end_batch() {
  if (!borrowed_.empty()) last_use_ = std::chrono::steady_clock::now();
  XSync(x_.display(), False);
}

std::optional<KeyStroke> KeyboardMap::existing(KeySymbol keysym) const {
  auto it = layout_.find(keysym);
  if (it == layout_.end()) return std::nullopt;
  return it->second;
}

void KeyboardMap::prepare(const std::vector<KeySymbol>& keysyms) {
  bool borrowed = false;
  for (KeySymbol keysym : keysyms) {
    if (existing(keysym) || spare_.empty()) continue;
    borrowed = borrow(keysym).has_value() || borrowed;
  }
  if (borrowed) std::this_thread::sleep_for(kMappingNotice);
}

std::optional<KeyStroke> KeyboardMap::stroke_for(KeySymbol keysym) {
  if (auto stroke = existing(keysym)) return stroke;
  if (spare_.empty()) {
    if (borrowed_.empty()) return std::nullopt;
    last_use_ = std::chrono::steady_clock::now();
    give_back(true);
  }
  auto stroke = borrow(keysym);
  std::this_thread::sleep_for(kMappingNotice);
  return stroke;
}

std::optional<KeyStroke> KeyboardMap::borrow(KeySymbol keysym) {
  if (spare_.empty()) return std::nullopt;
  unsigned int code = spare_.back();
  spare_.pop_back();
  KeySym syms[2] = {keysym, keysym};
  XChangeKeyboardMapping(x_.display(), static_cast<int>(code), 2, syms, 1);
  XSync(x_.display(), False);
  borrowed_.push_back({code, keysym});
  layout_[keysym] = KeyStroke{code, false};
  return KeyStroke{code, false};
}

void KeyboardMap::give_back(bool wait_until_settled) {
  if (borrowed_.empty()) return;
  XSync(x_.display(), False);
  if (wait_until_settled) std::this_thread::sleep_until(last_use_ + kBorrowSettle);
  for (const auto& b : borrowed_) {
    KeySym none[1] = {NoSymbol};
    XChangeKeyboardMapping(x_.display(), static_cast<int>(b.keycode), 1, none, 1);
    layout_.erase(b.keysym);
    spare_.push_back(b.keycode);
  }
  borrowed_.clear();
  XSync(x_.display(), False);
}

}  // namespace kiv::platform::linux_x11
