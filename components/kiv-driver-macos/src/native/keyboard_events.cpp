#include "native/keyboard_events.hpp"

#include <algorithm>
#include <thread>
#include <vector>

#include "kiv/base/interrupt.hpp"
#include "kiv/platform/input_sequences.hpp"
#include "native/graphemes.hpp"
#include "native/helpers.hpp"
#include "native/unreachable_window.hpp"

namespace kiv::driver_macos::native {

using kiv::platform::InputEvent;
using kiv::platform::KeyCode;
using kiv::platform::KeyDown;
using kiv::platform::KeyUp;
using kiv::platform::Modifier;
using kiv::platform::ModifierFlags;

namespace {

// The longest pause between two characters (what fits in 32 bits of microseconds).
constexpr std::uint64_t kMaxCharDelayMs = 4294967;

struct ModifierKey {
  std::int32_t key_code;
  Modifier flag;
};

// In this order: command, shift, option, control.
std::vector<ModifierKey> modifierKeys(bool command, bool shift, bool option, bool control) {
  std::vector<ModifierKey> keys;
  if (command) keys.push_back({55, Modifier::command});
  if (shift) keys.push_back({56, Modifier::shift});
  if (option) keys.push_back({58, Modifier::option});
  if (control) keys.push_back({59, Modifier::control});
  return keys;
}

std::optional<KeyCode> validatedKeyCode(std::int32_t code) {
  if (code < 0 || code > 65535) return std::nullopt;
  return static_cast<KeyCode>(code);
}

// A modifier's own down event already carries its flag; its own up event no longer does.
std::optional<std::vector<InputEvent>> keyCombination(std::span<const std::int32_t> key_codes) {
  const auto modifiers = modifierKeys(true, true, true, true);
  auto flag_of = [&](std::int32_t code) -> std::optional<Modifier> {
    auto found = std::find_if(modifiers.begin(), modifiers.end(), [&](const ModifierKey& m) { return m.key_code == code; });
    if (found == modifiers.end()) return std::nullopt;
    return found->flag;
  };
  std::vector<InputEvent> events;
  ModifierFlags flags;
  for (std::int32_t code : key_codes) {
    if (auto flag = flag_of(code)) flags = flags.with(*flag);
    auto key = validatedKeyCode(code);
    if (!key) return std::nullopt;
    events.emplace_back(KeyDown{*key, flags});
  }
  for (auto it = key_codes.rbegin(); it != key_codes.rend(); ++it) {
    if (auto flag = flag_of(*it)) flags = flags.without(*flag);
    auto key = validatedKeyCode(*it);
    if (!key) return std::nullopt;
    events.emplace_back(KeyUp{*key, flags});
  }
  return events;
}

// The window that keys for `pid` go to when the caller named none.
std::optional<kiv::platform::WindowId> windowOfProcess(kiv::platform::Platform& platform, std::int64_t pid) {
  auto& windows = platform.window_server();
  if (auto focused = windows.focused_window(); focused.ok() && focused->has_value()) {
    auto info = windows.find_window(**focused);
    if (info.ok() && info->has_value() && (*info)->owner_pid == pid) return **focused;
  }
  auto owned = windows.windows_of(pid);
  if (!owned.ok() || owned->empty()) return std::nullopt;
  return owned->front().id;
}

// The desktop's own account of a keyboard failure that names its cause (a
// window gone, a time-out, no spare keycode for a character), or of a window
// it will not post to; nothing for other failures, which keep the fixed text.
std::optional<NativeActionResponse> namedKeyboardFailure(const kiv::platform::Status& posted) {
  if (posted.ok()) return std::nullopt;
  if (auto unreachable = unreachableWindowFailure(posted)) return unreachable;
  if (auto vanished = vanishedWindowFailure(posted)) return vanished;
  const auto& error = posted.error();
  if (auto unreachable = unreachableDesktopFailure(error)) return unreachable;
  if (error.kind == kiv::platform::ErrorKind::invalid_argument && !error.recovery_hint.empty()) {
    return nativeActionError(error.message, error.recovery_hint);
  }
  return std::nullopt;
}

// The desktop's keyboard for one call, in turn with the other typists;
// what the call borrowed from the keyboard is given back before the turn
// ends.
class KeyboardTurn {
 public:
  explicit KeyboardTurn(kiv::platform::InputEvents& input) : input_(input), held_(input.hold_keyboard()) {}
  ~KeyboardTurn() {
    if (!held_.ok()) return;
    try {
      input_.settle_keyboard();
    } catch (...) {
    }
    try {
      input_.release_keyboard();
    } catch (...) {  // memory ran out: the turn is left to the line's rules
    }
  }
  KeyboardTurn(const KeyboardTurn&) = delete;
  KeyboardTurn& operator=(const KeyboardTurn&) = delete;
  const kiv::platform::Status& held() const { return held_; }

 private:
  kiv::platform::InputEvents& input_;
  kiv::platform::Status held_;
};

// How long one run of characters holds the desktop's connection at most.
constexpr auto kRunSpan = std::chrono::milliseconds(250);

// As many characters as a quarter of a second of delays holds (a run after
// the first starts with the delay that parts it from the one before), 64
// at most.
std::size_t charactersPerRun(std::chrono::milliseconds delay) {
  constexpr std::size_t kMostPerRun = 64;
  if (delay.count() <= 0) return kMostPerRun;
  return std::clamp<std::size_t>(static_cast<std::size_t>(kRunSpan / delay), 1, kMostPerRun);
}

}  // namespace

void sleepFor(std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); }

kiv::platform::Status KeyboardDelivery::post(kiv::platform::Platform& platform,
                                             std::span<const InputEvent> events) const {
  if (!target_) return platform.input().post(events);
  auto window = static_cast<kiv::platform::WindowId>(target_->window_number);
  if (target_->window_number == 0) {
    auto found = windowOfProcess(platform, target_->pid);
    if (!found) {
      return kiv::platform::fail(kiv::platform::ErrorKind::not_found,
                                 "process " + std::to_string(target_->pid) + " has no window");
    }
    window = *found;
  }
  return platform.input().post_to_window({target_->pid, window}, events);
}

NativeActionResponse typeText(kiv::platform::Platform* platform, const KeyboardDelivery& delivery,
                              std::string_view text, std::uint64_t inter_char_delay_ms, const Sleeper& sleep) {
  auto failed = [&] {
    return nativeActionError("failed to create " + delivery.label() + " keyboard event",
                             "grant Accessibility permission and retry");
  };
  // A character without a key fails the whole text before anything is typed.
  if (auto typable = kiv::platform::check_typed_text(text); !typable.ok()) {
    return nativeActionError(typable.error().message, typable.error().recovery_hint);
  }
  auto characters = userPerceivedCharacters(text);
  if (!characters) return failed();
  if (!platform || characters->empty()) return characters->empty() ? nativeActionOk() : failed();
  auto& input = platform->input();
  // The whole text is typed in one turn: other typists wait for it, and it
  // waits for those who came first.
  KeyboardTurn turn(input);
  if (!turn.held().ok()) {
    if (kiv::base::interrupt_signal() != 0) return nativeActionError(turn.held().error().message, "type the text again");
    return namedKeyboardFailure(turn.held()).value_or(failed());
  }
  auto delay = std::chrono::milliseconds(static_cast<std::int64_t>(std::min(inter_char_delay_ms, kMaxCharDelayMs)));
  // Characters go out in runs, the delay as pauses inside a run (a run
  // after the first starts with one), each run holding the desktop's
  // connection for about a quarter of a second at most. A pause counts
  // from when the character before it was sent, so the run's own work falls
  // inside it. A delay longer than a run may take is slept between runs of
  // one character.
  const bool pause_inside = delay.count() > 0 && delay <= kRunSpan;
  const bool sleep_between = delay.count() > 0 && !pause_inside;
  auto post_run = [&](std::size_t from, std::size_t to) {
    std::vector<InputEvent> run;
    for (std::size_t i = from; i < to; ++i) {
      if (i > 0 && delay.count() > 0 && (i > from || pause_inside)) run.emplace_back(kiv::platform::Pause{delay});
      run.emplace_back(kiv::platform::TypeCharacter{(*characters)[i]});
    }
    return delivery.post(*platform, run);
  };
  // A failure says how much of the text went out before it; a holder that
  // lost its turn says so even when none did (a refusal of the target
  // before any key keeps its own words).
  const std::size_t total = characters->size();
  auto stopped = [&](std::size_t typed, NativeActionResponse response, const kiv::platform::Status& posted) {
    const bool turn_lost = posted.error().message.starts_with(kiv::platform::kKeyboardTurnLost);
    // The desktop may not know whether the last character's keys arrived.
    const std::size_t unsure = std::min(input.unsure_in_hold(), total - std::min(typed, total));
    if ((typed > 0 || unsure > 0 || turn_lost) && response.error_message) {
      *response.error_message += " after " + std::to_string(typed) +
                                 (unsure > 0 ? " or " + std::to_string(typed + unsure) : std::string()) + " of " +
                                 std::to_string(total) + " characters were typed";
    }
    return response;
  };
  auto failed_at = [&](std::size_t done, const kiv::platform::Status& posted, std::size_t typed_before) {
    const std::size_t typed = done + (input.typed_in_hold() - typed_before);
    if (kiv::base::interrupt_signal() != 0) {
      return stopped(typed, nativeActionError(posted.error().message, "type the rest again"), posted);
    }
    return stopped(typed, namedKeyboardFailure(posted).value_or(failed()), posted);
  };
  const std::size_t run_length = charactersPerRun(delay);
  for (std::size_t from = 0; from < total;) {
    const std::size_t to = std::min(total, from + run_length);
    if (from > 0 && sleep_between) sleep(delay);
    const std::size_t typed_before = input.typed_in_hold();
    auto posted = post_run(from, to);
    if (!posted.ok()) {
      // A run that cannot go on: its characters not typed yet go one by one
      // (each once), so the ones before the failing character stay typed.
      const std::size_t now = input.typed_in_hold();
      const std::size_t went = now > typed_before ? std::min(to - from, now - typed_before) : 0;
      if (to - from == 1 || posted.error().kind != kiv::platform::ErrorKind::invalid_argument ||
          kiv::base::interrupt_signal() != 0) {
        return failed_at(from, posted, typed_before);
      }
      for (std::size_t i = from + went; i < to; ++i) {
        const std::size_t before_one = input.typed_in_hold();
        if (auto one = post_run(i, i + 1); !one.ok()) return failed_at(i, one, before_one);
      }
    }
    from = to;
  }
  return nativeActionOk();
}

NativeActionResponse pressKeys(kiv::platform::Platform* platform, const KeyboardDelivery& delivery,
                               std::span<const std::int32_t> key_codes) {
  if (key_codes.empty()) return nativeActionError("keys must not be empty", "provide at least one key");
  auto failed = [] {
    return nativeActionError("failed to create key combination event", "check key codes and Accessibility permission");
  };
  auto events = keyCombination(key_codes);
  if (!events || !platform) return failed();
  KeyboardTurn turn(platform->input());
  if (!turn.held().ok()) return namedKeyboardFailure(turn.held()).value_or(failed());
  // The desktop checks every key before it posts the first, so a failure posts nothing.
  if (auto posted = delivery.post(*platform, *events); !posted.ok()) return namedKeyboardFailure(posted).value_or(failed());
  return nativeActionOk();
}

NativeActionResponse hotkey(kiv::platform::Platform* platform, const KeyboardDelivery& delivery, std::int32_t key_code,
                            bool command, bool shift, bool option, bool control) {
  std::vector<std::int32_t> codes;
  for (const auto& modifier : modifierKeys(command, shift, option, control)) codes.push_back(modifier.key_code);
  codes.push_back(key_code);
  return pressKeys(platform, delivery, codes);
}

}  // namespace kiv::driver_macos::native
