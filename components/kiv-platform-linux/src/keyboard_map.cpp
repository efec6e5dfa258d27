#include "keyboard_map.hpp"

#include <signal.h>
#include <unistd.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <cerrno>
#include <thread>

#include "kiv/base/runtime_dir.hpp"
#include "x11.hpp"

namespace kiv::platform::linux_x11 {

namespace {

// How long a borrowed keycode keeps its meaning after its last use, so that
// clients have processed the events that used it.
constexpr auto kBorrowSettle = std::chrono::milliseconds(250);
// How long clients are given to read a new mapping before it is used.
constexpr auto kMappingNotice = std::chrono::milliseconds(50);
constexpr auto kLockPoll = std::chrono::milliseconds(5);

bool process_exists(unsigned long pid) {
  if (pid == 0 || pid > 0x7fffffffUL) return false;
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

// ":0", ":0.1" and "unix:0" share one keyboard; the lock is named after
// the host part and the display number.
std::string lock_name(const std::string& display) {
  std::string name = display;
  auto colon = name.rfind(':');
  if (colon != std::string::npos) {
    auto dot = name.find('.', colon);
    if (dot != std::string::npos) name.erase(dot);
    if (name.compare(0, colon, "unix") == 0) name.erase(0, colon);
  }
  for (char& c : name) {
    if (c == '/' || c == ':') c = '_';
  }
  return "kiv-keyboard-" + name + ".lock";
}

// The keysym that types `sym`'s character, for legacy keysyms of the layout
// (Cyrillic_a types U+0430); none for keysyms that are their own meaning.
std::optional<KeySymbol> unicode_alias(KeySym sym) {
  if (sym < 0x100 || sym >= 0xfe00) return std::nullopt;  // Latin-1, dead keys, function and keypad keys
  std::uint32_t cp = xkb_keysym_to_utf32(static_cast<xkb_keysym_t>(sym));
  if (cp == 0) return std::nullopt;
  auto alias = keysym_for_code_point(cp);
  if (!alias || *alias == sym) return std::nullopt;
  return alias;
}

}  // namespace

KeyboardMap::~KeyboardMap() {
  if (!x_.alive() || borrowed_.empty()) return;
  if (lock_ || lock(std::chrono::milliseconds(2000)).ok()) give_back(true);
  lock_.reset();
}

Status KeyboardMap::lock(std::chrono::milliseconds wait) {
  if (lock_) return ok();
  auto folder = kiv::base::user_runtime_dir();
  if (!folder.ok()) return fail(ErrorKind::failed, "no folder for the keyboard lock: " + folder.error());
  const auto path = *folder / lock_name(x_.name());
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    auto held = kiv::base::LockFile::try_acquire(path);
    if (held.ok()) {
      lock_ = std::move(*held);
      return ok();
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      return fail(ErrorKind::timed_out,
                  "another kiv process kept typing on X display " + x_.name() + " for " +
                      std::to_string(wait.count()) + " ms",
                  "retry when the other typing has finished");
    }
    std::this_thread::sleep_for(kLockPoll);
  }
}

Status KeyboardMap::begin_batch(std::chrono::milliseconds wait) {
  if (auto locked = lock(wait); !locked.ok()) return locked;
  if (!borrowed_.empty() && std::chrono::steady_clock::now() - last_use_ >= kBorrowSettle) give_back(false);
  const auto taken = settle_records();
  layout_.clear();
  spare_.clear();
  int min_keycode = 0, max_keycode = 0;
  XDisplayKeycodes(x_.display(), &min_keycode, &max_keycode);
  int per = 0;
  int count = max_keycode - min_keycode + 1;
  KeySym* map = XGetKeyboardMapping(x_.display(), static_cast<::KeyCode>(min_keycode), count, &per);
  if (!map) return ok();
  auto is_borrowed = [&](unsigned int code) {
    return std::any_of(borrowed_.begin(), borrowed_.end(), [&](const Borrowed& b) { return b.keycode == code; });
  };
  for (int i = count - 1; i >= 0; --i) {
    bool empty = true;
    for (int j = 0; j < per && empty; ++j) empty = map[i * per + j] == NoSymbol;
    auto code = static_cast<unsigned int>(min_keycode + i);
    if (empty && !is_borrowed(code) && !taken.count(code)) spare_.push_back(code);
  }
  // Unshifted levels first, lowest keycode first; Unicode meanings after
  // every keysym of its own.
  for (bool aliases : {false, true}) {
    for (int level = 0; level < 2 && level < per; ++level) {
      for (int i = 0; i < count; ++i) {
        KeySym sym = map[i * per + level];
        auto code = static_cast<unsigned int>(min_keycode + i);
        if (sym == NoSymbol || taken.count(code)) continue;
        auto key = aliases ? unicode_alias(sym) : std::optional<KeySymbol>(static_cast<KeySymbol>(sym));
        if (key) layout_.emplace(*key, KeyStroke{code, level == 1});
      }
    }
  }
  XFree(map);
  max_borrowed_ = std::max<std::size_t>(1, (spare_.size() + borrowed_.size() + taken.size()) / 2);
  others_borrowing_ = !taken.empty();
  return ok();
}

void KeyboardMap::end_batch() {
  if (!borrowed_.empty()) last_use_ = std::chrono::steady_clock::now();
  XSync(x_.display(), False);
  lock_.reset();
}

std::optional<KeyStroke> KeyboardMap::existing(KeySymbol keysym) const {
  auto it = layout_.find(keysym);
  if (it == layout_.end()) return std::nullopt;
  return it->second;
}

void KeyboardMap::prepare(const std::vector<KeySymbol>& keysyms) {
  bool borrowed = false;
  for (KeySymbol keysym : keysyms) {
    if (existing(keysym) || spare_.empty() || borrowed_.size() >= max_borrowed_) continue;
    borrowed = borrow(keysym).has_value() || borrowed;
  }
  if (borrowed) std::this_thread::sleep_for(kMappingNotice);
}

std::optional<KeyStroke> KeyboardMap::stroke_for(KeySymbol keysym) {
  if (auto stroke = existing(keysym)) return stroke;
  if (spare_.empty() || borrowed_.size() >= max_borrowed_) {
    if (borrowed_.empty()) return std::nullopt;
    last_use_ = std::chrono::steady_clock::now();
    give_back(true);
  }
  auto stroke = borrow(keysym);
  if (!stroke) return std::nullopt;
  std::this_thread::sleep_for(kMappingNotice);
  return stroke;
}

void KeyboardMap::give_back_all() {
  if (borrowed_.empty()) return;
  const bool had_lock = lock_.has_value();
  if (!had_lock && !lock(std::chrono::milliseconds(2000)).ok()) return;
  give_back(true);
  if (!had_lock) lock_.reset();
}

std::optional<KeyStroke> KeyboardMap::borrow(KeySymbol keysym) {
  if (spare_.empty()) return std::nullopt;
  unsigned int code = spare_.back();
  spare_.pop_back();
  // Recorded before it is bound: a process that dies in between leaves a
  // record that the next batch clears.
  auto records = read_records();
  records.emplace_back(code, static_cast<unsigned long>(::getpid()));
  write_records(records);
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
  const auto self = static_cast<unsigned long>(::getpid());
  auto records = read_records();
  std::erase_if(records, [&](const auto& r) {
    return r.second == self && std::any_of(borrowed_.begin(), borrowed_.end(),
                                           [&](const Borrowed& b) { return b.keycode == r.first; });
  });
  write_records(records);
  borrowed_.clear();
  XSync(x_.display(), False);
}

std::set<unsigned int> KeyboardMap::settle_records() {
  std::set<unsigned int> taken;
  auto records = read_records();
  if (records.empty()) return taken;
  const auto self = static_cast<unsigned long>(::getpid());
  Records kept;
  for (const auto& [code, pid] : records) {
    bool mine = pid == self && std::any_of(borrowed_.begin(), borrowed_.end(),
                                           [&](const Borrowed& b) { return b.keycode == code; });
    if (mine) {
      kept.emplace_back(code, pid);
    } else if (process_exists(pid)) {
      kept.emplace_back(code, pid);
      taken.insert(static_cast<unsigned int>(code));
    } else if (code >= 8 && code <= 255) {
      KeySym none[1] = {NoSymbol};
      XChangeKeyboardMapping(x_.display(), static_cast<int>(code), 1, none, 1);
    }
  }
  if (kept.size() != records.size()) {
    write_records(kept);
    XSync(x_.display(), False);
  }
  return taken;
}

KeyboardMap::Records KeyboardMap::read_records() {
  Records records;
  ::Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(x_.display(), x_.root(), x_.atom(kBorrowedKeycodesProperty), 0, 1024, False, XA_CARDINAL,
                         &type, &format, &count, &after, &data) != Success) {
    return records;
  }
  if (data && type == XA_CARDINAL && format == 32) {
    auto* values = reinterpret_cast<unsigned long*>(data);  // Xlib hands 32-bit items out as longs
    for (unsigned long i = 0; i + 1 < count; i += 2) records.emplace_back(values[i] & 0xffffffffUL, values[i + 1] & 0xffffffffUL);
  }
  if (data) XFree(data);
  return records;
}

void KeyboardMap::write_records(const Records& records) {
  ::Atom property = x_.atom(kBorrowedKeycodesProperty);
  if (records.empty()) {
    XDeleteProperty(x_.display(), x_.root(), property);
    return;
  }
  std::vector<unsigned long> values;
  for (const auto& [code, pid] : records) {
    values.push_back(code);
    values.push_back(pid);
  }
  XChangeProperty(x_.display(), x_.root(), property, XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(values.data()), static_cast<int>(values.size()));
}

}  // namespace kiv::platform::linux_x11
