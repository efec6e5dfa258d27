#pragma once
// Typing and key combinations, to the focused window or to one window.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "kiv/driver_macos/native/bridge.hpp"
#include "kiv/platform/platform.hpp"

namespace kiv::driver_macos::native {

class KeyboardDelivery {
 public:
  static KeyboardDelivery foreground() { return KeyboardDelivery(std::nullopt); }
  // Window 0 means the process's focused window, else its frontmost one.
  static KeyboardDelivery process(std::int64_t pid, std::int64_t window_number) {
    return KeyboardDelivery(Target{pid, window_number});
  }

  std::string label() const { return target_ ? "window-targeted" : "foreground"; }
  kiv::platform::Status post(kiv::platform::Platform& platform, std::span<const kiv::platform::InputEvent> events) const;

 private:
  struct Target {
    std::int64_t pid;
    std::int64_t window_number;
  };
  explicit KeyboardDelivery(std::optional<Target> target) : target_(target) {}

  std::optional<Target> target_;
};

using Sleeper = std::function<void(std::chrono::milliseconds)>;
void sleepFor(std::chrono::milliseconds duration);

// `platform` may be null (no desktop): every call that would post then fails.
NativeActionResponse typeText(kiv::platform::Platform* platform, const KeyboardDelivery& delivery,
                              std::string_view text, std::uint64_t inter_char_delay_ms, const Sleeper& sleep = sleepFor);
NativeActionResponse pressKeys(kiv::platform::Platform* platform, const KeyboardDelivery& delivery,
                               std::span<const std::int32_t> key_codes);
NativeActionResponse hotkey(kiv::platform::Platform* platform, const KeyboardDelivery& delivery, std::int32_t key_code,
                            bool command, bool shift, bool option, bool control);

}  // namespace kiv::driver_macos::native
