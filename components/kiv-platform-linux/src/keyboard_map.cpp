#include "keyboard_map.hpp"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <cerrno>
#include <thread>

#include "keysym_unicode.hpp"
#include "kiv/platform/input.hpp"
#include "x11.hpp"

namespace kiv::platform::linux_x11 {

namespace {

// How long a borrowed keycode keeps its meaning after its last use, so that
// clients have processed the events that used it.
constexpr auto kBorrowSettle = std::chrono::milliseconds(250);

bool process_exists(unsigned long pid) {
  if (pid == 0 || pid > 0x7fffffffUL) return false;
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

// The keysym that types `sym`'s character, for legacy keysyms of the layout
// (Cyrillic_a types U+0430); none for keysyms that are their own meaning.
std::optional<KeySymbol> unicode_alias(KeySym sym) {
  if (sym < 0x100 || sym >= 0xfe00) return std::nullopt;  // Latin-1, dead keys, function and keypad keys
  std::uint32_t cp = keysym_to_utf32(static_cast<std::uint32_t>(sym));
  if (cp == 0) return std::nullopt;
  auto alias = keysym_for_code_point(cp);
  if (!alias || *alias == sym) return std::nullopt;
  return alias;
}

}  // namespace

KeyboardMap::~KeyboardMap() {
  if (!x_.alive()) return;
  if (!borrowed_.empty() && (turns_.held() || tidying_turn(std::chrono::milliseconds(2000)))) give_back(true);
  end_turn();
}

bool KeyboardMap::tidying_turn(std::chrono::milliseconds wait) {
  auto taken = turns_.take(wait);
  if (taken.ok() && *taken) return true;
  turns_.release();  // out of the line again
  return false;
}

void KeyboardMap::end_turn() {
  if (!turns_.held_now()) {
    // A turn lost while stopped: keys let go for others are pressed again
    // in a turn of their own, never between another typist's keys.
    if (!released_.empty() && tidying_turn(std::chrono::milliseconds(2000))) {
      press_released_again();
      flush();
    }
    turns_.release();
    return;
  }
  press_released_again();
  flush();
  turns_.release();
}

Status KeyboardMap::turn_kept() {
  if (turns_.lost()) return turn_lost();
  if (!turns_.held() || turns_.still_held()) return ok();
  return turn_lost();
}

Status KeyboardMap::turn_kept_now() {
  if (turns_.lost()) return turn_lost();
  if (!turns_.held() || turns_.held_now()) return ok();
  return turn_lost();
}

Status KeyboardMap::turn_lost() const {
  const auto& loss = turns_.loss();
  const std::string lost = std::string(kiv::platform::kKeyboardTurnLost) + " on X display " + x_.name();
  if (loss.while_stopped) {
    return fail(ErrorKind::timed_out, lost + " while it was stopped: another typist has it now", "type the rest again");
  }
  // Taken by a client that does not wait its turn: the keyboard is out of reach.
  return fail(ErrorKind::unavailable,
              lost + " though it was not stopped: " +
                  (loss.holder.empty() ? "another X client let the lock go" : loss.holder + " took it"),
              "type the rest again");
}

Status KeyboardMap::begin_batch(KeyTarget target, std::chrono::milliseconds wait) {
  if (auto kept = turn_kept(); !kept.ok()) return kept;
  if (!turns_.held()) {
    auto taken = turns_.take(wait);
    if (!taken.ok()) return kiv::base::err(taken.error());
    if (!*taken) {
      turns_.release();
      return fail(ErrorKind::timed_out,
                  "another kiv process kept typing on X display " + x_.name() + " for " +
                      std::to_string(wait.count()) + " ms",
                  "retry when the other typing has finished");
    }
    batch_turn_ = true;
  }
  if (!borrowed_.empty() && Clock::now() - quiet_since() >= kBorrowSettle) give_back(false);
  taken_ = settle_records();
  target_ = target;
  read_layout(true);
  index_borrowed();
  max_borrowed_ = std::max<std::size_t>(1, (spare_.size() + borrowed_.size() + taken_.size()) / 2);
  if (target_ != KeyTarget::input_stream) return ok();
  read_modifier_keys();
  return release_held_modifiers();
}

void KeyboardMap::read_modifier_keys() {
  modifier_keys_.clear();
  XModifierKeymap* map = XGetModifierMapping(x_.display());
  if (!map) return;
  for (int mod = 0; mod < 8; ++mod) {
    for (int i = 0; i < map->max_keypermod; ++i) {
      const unsigned int keycode = map->modifiermap[mod * map->max_keypermod + i];
      if (keycode != 0) modifier_keys_[keycode] |= 1u << mod;
    }
  }
  XFreeModifiermap(map);
}

unsigned int KeyboardMap::held_by_others(unsigned int base_mods) const {
  unsigned int held = base_mods & ~static_cast<unsigned int>(LockMask);
  for (unsigned int keycode : down_) {
    if (auto found = modifier_keys_.find(keycode); found != modifier_keys_.end()) held &= ~found->second;
  }
  return held;
}

std::optional<XkbStateRec> KeyboardMap::read_state() {
  XkbStateRec state{};
  if (XkbGetState(x_.display(), XkbUseCoreKbd, &state) != Success) return std::nullopt;
  return state;
}

namespace {

bool same_group_and_locks(const XkbStateRec& a, const XkbStateRec& b) {
  return a.group == b.group && a.locked_group == b.locked_group && a.base_group == b.base_group &&
         a.latched_group == b.latched_group && a.locked_mods == b.locked_mods;
}

}  // namespace

bool KeyboardMap::moved(const XkbStateRec& now) const {
  return !same_group_and_locks(now, layout_state_) || held_by_others(now.base_mods) != 0;
}

Status KeyboardMap::follow_state(const XkbStateRec& now) {
  if (!same_group_and_locks(now, layout_state_)) {
    read_layout(false);
    index_borrowed();
  }
  return release_held_modifiers();
}

// Modifier keys someone else holds down would change what the batch types
// (Shift turns "a" into "A", Control makes a shortcut of it): they are let
// go for the length of the batch and pressed again at its end.
Status KeyboardMap::release_held_modifiers() {
  Display* d = x_.display();
  XkbStateRec state{};
  if (XkbGetState(d, XkbUseCoreKbd, &state) != Success) return ok();
  const unsigned int held = held_by_others(state.base_mods);
  if (held == 0) return ok();
  char keys[32] = {};
  XQueryKeymap(d, keys);
  auto is_down = [&](unsigned int keycode) { return (keys[keycode / 8] >> (keycode % 8)) & 1; };
  std::vector<unsigned int> holding;
  for (const auto& [keycode, mods] : modifier_keys_) {
    if ((mods & held) && keycode < 256 && is_down(keycode) && !down_.count(keycode)) holding.push_back(keycode);
  }
  if (!holding.empty() && !turns_.held_now()) return turn_lost();
  // Recorded before they are let go: pressed again even if this process ends first.
  if (record_ && !holding.empty()) {
    record_->released(holding);
    // Stopped while it recorded, the turn may be another's by now: the keys
    // are that typist's to let go, and the record keeps only those this
    // turn let go before.
    if (!turns_.held_now()) {
      record_->restored();
      if (!released_.empty()) record_->released(released_);
      return turn_lost();
    }
  }
  for (unsigned int keycode : holding) {
    XTestFakeKeyEvent(d, keycode, False, CurrentTime);
    released_.push_back(keycode);
  }
  if (XkbGetState(d, XkbUseCoreKbd, &state) == Success && held_by_others(state.base_mods) != 0) {
    // Held on a device whose keys this client cannot let go.
    press_released_again();
    std::string name = "modifier";
    const unsigned int still = held_by_others(state.base_mods);
    for (const auto& [keycode, mods] : modifier_keys_) {
      if (!(mods & still) || keycode >= 256 || !is_down(keycode)) continue;
      if (const char* text = XKeysymToString(XkbKeycodeToKeysym(d, static_cast<unsigned char>(keycode), 0, 0))) name = text;
      break;
    }
    return fail(ErrorKind::failed, "the " + name + " key is held down on X display " + x_.name(),
                "release the " + name + " key and retry");
  }
  return ok();
}

void KeyboardMap::press_released_again() {
  if (released_.empty()) return;
  for (unsigned int keycode : released_) XTestFakeKeyEvent(x_.display(), keycode, True, CurrentTime);
  released_.clear();
  XSync(x_.display(), False);
  if (record_) record_->restored();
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

void KeyboardMap::read_layout(bool find_spares) {
  Display* d = x_.display();
  group_state_ = 0;
  caps_locked_ = false;
  layout_.clear();
  if (find_spares) spare_.clear();
  XkbStateRec state{};
  XkbDescPtr xkb = XkbGetMap(d, XkbKeyTypesMask | XkbKeySymsMask, XkbUseCoreKbd);
  if (!xkb || XkbGetState(d, XkbUseCoreKbd, &state) != Success) {
    if (xkb) XkbFreeKeyboard(xkb, 0, True);
    return;
  }
  if (find_spares) {
    // Lowest last: spares are taken from the back.
    for (int code = xkb->max_key_code; code >= xkb->min_key_code; --code) {
      const auto keycode = static_cast<unsigned int>(code);
      bool empty = true;
      const KeySym* syms = XkbKeySymsPtr(xkb, code);
      for (int i = 0; i < XkbKeyNumSyms(xkb, code) && empty; ++i) empty = syms[i] == NoSymbol;
      const bool ours = std::any_of(borrowed_.begin(), borrowed_.end(),
                                    [&](const Borrowed& b) { return b.keycode == keycode; });
      if (empty && !ours && !taken_.count(keycode)) spare_.push_back(keycode);
    }
  }
  const int group = state.group;
  layout_state_ = state;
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
        if (taken_.count(keycode)) continue;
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

// What the server's layout did not index of a borrowed keycode (a type
// that needs more than Shift): the first level plain, the second with
// Shift; a letter bound with its other case gives the upper case with
// Shift or with Caps Lock, the lower case with both or neither.
std::optional<KeyStroke> KeyboardMap::stroke_of(const Borrowed& b, KeySymbol keysym) const {
  auto at = std::find(b.keysyms.begin(), b.keysyms.end(), keysym);
  if (at == b.keysyms.end()) return std::nullopt;
  const bool second = at != b.keysyms.begin();
  if (b.cased) return KeyStroke{b.keycode, second != caps_locked_, group_state_ | (second ? ShiftMask : 0u)};
  return KeyStroke{b.keycode, second, group_state_ | (second ? ShiftMask : 0u)};
}

void KeyboardMap::index_borrowed() {
  for (const auto& b : borrowed_) {
    for (KeySymbol keysym : b.keysyms) {
      if (auto stroke = stroke_of(b, keysym)) layout_.emplace(keysym, *stroke);
    }
  }
}

void KeyboardMap::flush() {
  XSync(x_.display(), False);
  const auto now = Clock::now();
  for (auto& b : borrowed_) {
    if (!b.used_since_flush) continue;
    b.last_use = now;
    b.used_since_flush = false;
  }
}

KeyboardMap::Clock::time_point KeyboardMap::quiet_since() const {
  Clock::time_point latest{};
  for (const auto& b : borrowed_) latest = std::max(latest, b.used_since_flush ? Clock::now() : b.last_use);
  return latest;
}

void KeyboardMap::note_use(unsigned int keycode) {
  for (auto& b : borrowed_) {
    if (b.keycode == keycode) b.used_since_flush = true;
  }
}

void KeyboardMap::key_down(unsigned int keycode, bool down) {
  if (down) {
    down_.insert(keycode);
  } else {
    down_.erase(keycode);
  }
}

void KeyboardMap::end_batch() {
  if (!batch_turn_) {
    flush();
    return;
  }
  batch_turn_ = false;
  end_turn();
}

std::optional<KeyStroke> KeyboardMap::existing(KeySymbol keysym) const {
  auto it = layout_.find(keysym);
  if (it == layout_.end()) return std::nullopt;
  return it->second;
}

std::optional<KeyStroke> KeyboardMap::in_use(KeySymbol keysym) {
  auto stroke = existing(keysym);
  if (stroke) note_use(stroke->keycode);
  return stroke;
}

void KeyboardMap::prepare(std::span<const KeySymbol> keysyms) { bind(keysyms, false); }

std::optional<KeyStroke> KeyboardMap::stroke_for(KeySymbol keysym, std::span<const KeySymbol> upcoming) {
  auto stroke = existing(keysym);
  if (!stroke) {
    std::vector<KeySymbol> wanted{keysym};
    wanted.insert(wanted.end(), upcoming.begin(), upcoming.end());
    bind(wanted, true);
    stroke = existing(keysym);
  }
  if (stroke) note_use(stroke->keycode);
  return stroke;
}

void KeyboardMap::give_back_all() {
  if (borrowed_.empty()) return;
  if (turns_.held()) {
    give_back(true);
    return;
  }
  // Lost while stopped: given back in a later turn of this process, or by
  // the others' batches once it has ended.
  if (turns_.lost() || !tidying_turn(std::chrono::milliseconds(2000))) return;
  give_back(true);
  end_turn();
}

namespace {

bool has_case(KeySymbol keysym) {
  KeySym lower = NoSymbol, upper = NoSymbol;
  XConvertCase(keysym, &lower, &upper);
  return lower != upper;
}

bool is_keypad(KeySymbol keysym) { return keysym >= 0xff80 && keysym <= 0xffbd; }

}  // namespace

// Two keysyms share a keycode on its first and second level. The server
// gives such a key a keypad type when either is a keypad keysym, and an
// alphabetic one (where Caps Lock picks the second level) for a lower and
// an upper case letter; with Caps Lock on, clients also change the case of
// a letter whose key ignores the lock. So keypad keysyms never share, and
// with Caps Lock on only keysyms without case do.
bool KeyboardMap::pairable(KeySymbol keysym) const {
  return !is_keypad(keysym) && !(caps_locked_ && has_case(keysym));
}

KeyboardMap::Borrowed* KeyboardMap::rebindable(std::span<const KeySymbol> wanted,
                                               const std::set<unsigned int>& changed, bool may_wait) {
  // The keycode whose keysyms are needed last (not at all first), the least
  // recently used among equals.
  auto next_need = [&](const Borrowed& b) {
    for (std::size_t i = 0; i < wanted.size(); ++i) {
      if (std::find(b.keysyms.begin(), b.keysyms.end(), wanted[i]) != b.keysyms.end()) return i;
    }
    return wanted.size();
  };
  const auto now = Clock::now();
  Borrowed* best = nullptr;
  std::size_t best_need = 0;
  for (auto& b : borrowed_) {
    if (changed.count(b.keycode) || down_.count(b.keycode)) continue;
    if (!may_wait && (b.used_since_flush || now - b.last_use < kBorrowSettle)) continue;
    const auto need = next_need(b);
    if (!best || need > best_need || (need == best_need && b.last_use < best->last_use)) {
      best = &b;
      best_need = need;
    }
  }
  return best;
}

void KeyboardMap::bind(std::span<const KeySymbol> wanted, bool may_wait) {
  std::vector<KeySymbol> missing;
  for (KeySymbol keysym : wanted) {
    if (!existing(keysym) && std::find(missing.begin(), missing.end(), keysym) == missing.end()) {
      missing.push_back(keysym);
    }
  }
  if (missing.empty()) return;
  // Put back as they were when the turn turns out lost before the map changes.
  auto borrowed_before = borrowed_;
  auto spare_before = spare_;
  auto layout_before = layout_;
  std::set<unsigned int> changed;
  std::vector<unsigned int> fresh;
  for (std::size_t i = 0; i < missing.size(); ++i) {
    const KeySymbol keysym = missing[i];
    // With Caps Lock on, a letter goes on a key whose type counts the lock,
    // with its other case, so that no client turns it into the other case.
    std::vector<KeySymbol> keysyms{keysym};
    bool cased = false;
    if (caps_locked_ && has_case(keysym)) {
      KeySym lower = NoSymbol, upper = NoSymbol;
      XConvertCase(keysym, &lower, &upper);
      keysyms = {static_cast<KeySymbol>(lower), static_cast<KeySymbol>(upper)};
      cased = true;
    }
    auto bound = std::find_if(borrowed_.begin(), borrowed_.end(), [&](const Borrowed& b) {
      return std::find(b.keysyms.begin(), b.keysyms.end(), keysym) != b.keysyms.end();
    });
    if (bound != borrowed_.end()) continue;  // the other case of a letter bound this round
    Borrowed* slot = nullptr;
    if (!cased && pairable(keysym)) {
      auto half = std::find_if(borrowed_.begin(), borrowed_.end(), [&](const Borrowed& b) {
        return b.keysyms.size() == 1 && !b.cased && pairable(b.keysyms[0]);
      });
      if (half != borrowed_.end()) {
        half->keysyms.push_back(keysym);
        changed.insert(half->keycode);
        continue;
      }
    }
    if (!spare_.empty() && borrowed_.size() < max_borrowed_) {
      borrowed_.push_back(Borrowed{spare_.back(), {}, false, {}, false});
      spare_.pop_back();
      slot = &borrowed_.back();
      fresh.push_back(slot->keycode);
    } else {
      slot = rebindable(std::span(missing).subspan(i), changed, may_wait && i == 0);
      if (!slot) continue;
      if (i == 0 && may_wait) {
        flush();
        std::this_thread::sleep_until(slot->last_use + kBorrowSettle);
      }
      for (KeySymbol gone : slot->keysyms) layout_.erase(gone);
    }
    slot->keysyms = keysyms;
    slot->cased = cased;
    slot->last_use = Clock::now();
    slot->used_since_flush = false;
    changed.insert(slot->keycode);
  }
  if (changed.empty()) return;
  Records records;
  if (!fresh.empty()) records = read_records();
  // Looked up before the turn is: a first lookup waits for the server, and
  // a process stopped there must not change the map once continued.
  const auto space = own_space();
  // A turn lost while this process was stopped is another's: its keycodes
  // may be borrowed by then.
  if (!turns_.held_now()) {
    borrowed_ = std::move(borrowed_before);
    spare_ = std::move(spare_before);
    layout_ = std::move(layout_before);
    return;
  }
  if (!fresh.empty()) {
    // Recorded before they are bound: a process that dies in between leaves
    // records that the next batch clears.
    for (unsigned int code : fresh) records.push_back({code, static_cast<unsigned long>(::getpid()), space});
    write_records(records);
  }
  for (const auto& b : borrowed_) {
    if (!changed.count(b.keycode)) continue;
    KeySym syms[2] = {b.keysyms[0], b.keysyms.size() > 1 ? b.keysyms[1] : b.keysyms[0]};
    XChangeKeyboardMapping(x_.display(), static_cast<int>(b.keycode), 2, syms, 1);
    if (b.cased) make_alphabetic(x_.display(), b.keycode);
  }
  // No wait for clients to learn the new mapping: once the server has the
  // change it has queued its mapping notices to every client ahead of any
  // later key event, clients handle their events in order, and one that
  // reads the mapping when it handles a notice (or the next key after it)
  // gets the server's current mapping, which has the new keys. (That is
  // also why a keycode is rebound only after its quiet time: such a client
  // would read the old key's events with the new mapping.)
  XSync(x_.display(), False);
  // The new keys as the server reads them, with the locks that are on.
  read_layout(false);
  index_borrowed();
}

void KeyboardMap::give_back(bool wait_until_settled) {
  if (borrowed_.empty()) return;
  flush();
  if (wait_until_settled) std::this_thread::sleep_until(quiet_since() + kBorrowSettle);
  auto records = read_records();
  const auto space = own_space();
  // Lost meanwhile: kept for a later turn of this process, or for the
  // others' batches once it has ended.
  if (!turns_.held_now()) return;
  for (const auto& b : borrowed_) {
    KeySym none[1] = {NoSymbol};
    XChangeKeyboardMapping(x_.display(), static_cast<int>(b.keycode), 1, none, 1);
    std::erase_if(layout_, [&](const auto& entry) { return entry.second.keycode == b.keycode; });
    spare_.push_back(b.keycode);
  }
  const auto self = static_cast<unsigned long>(::getpid());
  std::erase_if(records, [&](const Record& r) {
    return r.pid == self && r.space == space &&
           std::any_of(borrowed_.begin(), borrowed_.end(), [&](const Borrowed& b) { return b.keycode == r.keycode; });
  });
  write_records(records);
  for (const auto& b : borrowed_) down_.erase(b.keycode);
  borrowed_.clear();
  XSync(x_.display(), False);
}

std::set<unsigned int> KeyboardMap::settle_records() {
  std::set<unsigned int> taken;
  auto records = read_records();
  if (records.empty()) return taken;
  const auto self = static_cast<unsigned long>(::getpid());
  const auto space = own_space();
  Records kept;
  std::vector<unsigned int> dead;
  for (const auto& record : records) {
    const auto code = record.keycode;
    const bool here = record.space == space;
    const bool mine = here && record.pid == self &&
                      std::any_of(borrowed_.begin(), borrowed_.end(), [&](const Borrowed& b) { return b.keycode == code; });
    if (mine) {
      kept.push_back(record);
    } else if (!here || process_exists(record.pid)) {
      kept.push_back(record);
      taken.insert(static_cast<unsigned int>(code));
    } else if (code >= 8 && code <= 255) {
      dead.push_back(static_cast<unsigned int>(code));
    }
  }
  // Given back in a turn that is still this one's only: after a stop, the
  // records read may be outdated.
  if (kept.size() != records.size() && turns_.held_now()) {
    for (unsigned int code : dead) {
      KeySym none[1] = {NoSymbol};
      XChangeKeyboardMapping(x_.display(), static_cast<int>(code), 1, none, 1);
    }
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
    for (unsigned long i = 0; i + 2 < count; i += 3) {
      records.push_back({values[i] & 0xffffffffUL, values[i + 1] & 0xffffffffUL, values[i + 2] & 0xffffffffUL});
    }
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
  for (const auto& record : records) {
    values.push_back(record.keycode);
    values.push_back(record.pid);
    values.push_back(record.space);
  }
  XChangeProperty(x_.display(), x_.root(), property, XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(values.data()), static_cast<int>(values.size()));
}

unsigned long KeyboardMap::own_space() { return x_.atom(pid_space_name().c_str()); }

std::string pid_space_name() {
  static const std::string name = [] {
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    std::string boot_id;
    if (std::ifstream in("/proc/sys/kernel/random/boot_id"); in) std::getline(in, boot_id);
    struct stat ns {};
    if (!boot_id.empty() && ::stat("/proc/self/ns/pid", &ns) == 0) {
      return "_KIV_PID_SPACE " + std::string(host) + " " + boot_id + " " + std::to_string(ns.st_ino);
    }
    // A space that cannot be told apart from another is this process's own:
    // no other process takes its keycodes for those of a dead owner.
    return "_KIV_PID_SPACE " + std::string(host) + " process " + std::to_string(::getpid()) + " " +
           std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
  }();
  return name;
}

}  // namespace kiv::platform::linux_x11
