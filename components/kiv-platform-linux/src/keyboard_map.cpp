#include "keyboard_map.hpp"

#include <signal.h>
#include <unistd.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <optional>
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

Status KeyboardMap::begin_batch(KeyTarget target, std::chrono::milliseconds wait) {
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
  target_ = target;
  taken_ = taken;
  read_layout(taken);
  XFree(map);
  for (const auto& b : borrowed_) layout_.emplace(b.keysym, stroke_of(b));
  max_borrowed_ = std::max<std::size_t>(1, (spare_.size() + borrowed_.size() + taken.size()) / 2);
  others_borrowing_ = !taken.empty();
  return ok();
}

namespace {

// The level a key type gives for these modifiers.
int level_of(const XkbKeyTypeRec& type, unsigned int mods) {
  mods &= type.mods.mask;
  for (int i = 0; i < type.map_count; ++i) {
    const XkbKTMapEntryRec& entry = type.map[i];
    if (entry.active && entry.mods.mask == mods) return entry.level;
  }
  return 0;
}

// The modifiers that select `level` of a key type; none for a level no
// entry leads to.
std::optional<unsigned int> mods_of_level(const XkbKeyTypeRec& type, int level) {
  if (level == 0) return 0u;
  for (int i = 0; i < type.map_count; ++i) {
    const XkbKTMapEntryRec& entry = type.map[i];
    if (entry.active && entry.level == level) return static_cast<unsigned int>(entry.mods.mask);
  }
  return std::nullopt;
}

// The group a key shows for the active group, by the key's own rule for a
// group beyond its groups.
int key_group(XkbDescPtr xkb, unsigned int keycode, int group) {
  const int groups = XkbKeyNumGroups(xkb, keycode);
  if (groups <= 0) return -1;
  if (group < groups) return group;
  const unsigned char info = XkbKeyGroupInfo(xkb, keycode);
  switch (XkbOutOfRangeGroupAction(info)) {
    case XkbClampIntoRange: return groups - 1;
    case XkbRedirectIntoRange: {
      const int redirected = XkbOutOfRangeGroupNumber(info);
      return redirected < groups ? redirected : 0;
    }
    default: return group % groups;
  }
}

// The server guesses a key's type from its keysyms, and takes a pair of
// Unicode keysyms for two plain levels: the lock counts only for an
// alphabetic key.
void make_alphabetic(Display* d, unsigned int keycode) {
  XkbDescPtr xkb = XkbGetMap(d, XkbKeyTypesMask | XkbKeySymsMask, XkbUseCoreKbd);
  if (!xkb) return;
  int types[XkbNumKbdGroups] = {XkbAlphabeticIndex};
  XkbMapChangesRec changes{};
  if (XkbChangeTypesOfKey(xkb, static_cast<int>(keycode), 1, XkbGroup1Mask, types, &changes) == Success) {
    XkbChangeMap(d, xkb, &changes);
  }
  XkbFreeKeyboard(xkb, 0, True);
}

}  // namespace

void KeyboardMap::read_layout(const std::set<unsigned int>& taken) {
  Display* d = x_.display();
  group_state_ = 0;
  caps_locked_ = false;
  XkbStateRec state{};
  XkbDescPtr xkb = XkbGetMap(d, XkbKeyTypesMask | XkbKeySymsMask, XkbUseCoreKbd);
  if (!xkb || XkbGetState(d, XkbUseCoreKbd, &state) != Success) {
    if (xkb) XkbFreeKeyboard(xkb, 0, True);
    return;
  }
  const int group = state.group;
  group_state_ = static_cast<unsigned int>(group & 3) << 13;
  // Only locks that stay on count: a modifier merely held by a key now is
  // the user's, and typing does not second-guess it.
  const unsigned int locked = target_ == KeyTarget::input_stream ? state.locked_mods : 0u;
  caps_locked_ = (locked & LockMask) != 0;
  // The first level before the second, lowest keycode first; Unicode
  // meanings after every keysym of its own.
  for (bool aliases : {false, true}) {
    for (int level = 0; level < 2; ++level) {
      for (int code = xkb->min_key_code; code <= xkb->max_key_code; ++code) {
        const auto keycode = static_cast<unsigned int>(code);
        if (taken.count(keycode)) continue;
        const int g = key_group(xkb, keycode, group);
        if (g < 0) continue;
        const XkbKeyTypeRec* type = XkbKeyKeyType(xkb, keycode, g);
        if (!type || level >= type->num_levels) continue;
        const KeySym sym = XkbKeySymEntry(xkb, keycode, level, g);
        if (sym == NoSymbol) continue;
        auto key = aliases ? unicode_alias(sym) : std::optional<KeySymbol>(static_cast<KeySymbol>(sym));
        if (!key) continue;
        const auto mods = mods_of_level(*type, level);
        // A level reached with more than Shift (Num Lock, AltGr) is left to a borrowed key.
        if (!mods || (*mods & ~static_cast<unsigned int>(ShiftMask)) != 0) continue;
        KeyStroke stroke{keycode, false, *mods | group_state_};
        if (target_ == KeyTarget::input_stream) {
          // Shift or not, whichever gives this level with the locks that are on.
          if (level_of(*type, locked) == level) {
            stroke.shift = false;
          } else if (level_of(*type, locked | ShiftMask) == level) {
            stroke.shift = true;
          } else {
            continue;
          }
        }
        layout_.emplace(*key, stroke);
      }
    }
  }
  XkbFreeKeyboard(xkb, 0, True);
}

// A key bound to {lower, upper} gives the upper case with Shift or with Caps
// Lock, the lower case with both or neither.
KeyStroke KeyboardMap::stroke_of(const Borrowed& b) const {
  if (!b.paired) return KeyStroke{b.keycode, false, group_state_};
  return KeyStroke{b.keycode, b.upper != caps_locked_, group_state_ | (b.upper ? ShiftMask : 0u)};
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
  Borrowed b{code, keysym};
  KeySym syms[2] = {keysym, keysym};
  if (caps_locked_) {
    // With Caps Lock on, a letter goes on a key whose type counts the lock,
    // so that no client turns it into the other case.
    KeySym lower = NoSymbol, upper = NoSymbol;
    XConvertCase(keysym, &lower, &upper);
    if (lower != upper) {
      syms[0] = lower;
      syms[1] = upper;
      b.paired = true;
      b.upper = keysym == upper;
    }
  }
  XChangeKeyboardMapping(x_.display(), static_cast<int>(code), 2, syms, 1);
  if (b.paired) make_alphabetic(x_.display(), code);
  XSync(x_.display(), False);
  borrowed_.push_back(b);
  // The new key as the server reads it, with the locks that are on.
  layout_.clear();
  read_layout(taken_);
  for (const auto& held : borrowed_) layout_.emplace(held.keysym, stroke_of(held));
  return existing(keysym);
}

void KeyboardMap::give_back(bool wait_until_settled) {
  if (borrowed_.empty()) return;
  XSync(x_.display(), False);
  if (wait_until_settled) std::this_thread::sleep_until(last_use_ + kBorrowSettle);
  for (const auto& b : borrowed_) {
    KeySym none[1] = {NoSymbol};
    XChangeKeyboardMapping(x_.display(), static_cast<int>(b.keycode), 1, none, 1);
    std::erase_if(layout_, [&](const auto& entry) { return entry.second.keycode == b.keycode; });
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
