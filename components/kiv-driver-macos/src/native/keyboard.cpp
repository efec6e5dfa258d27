// Keyboard events: typing, single keys, key combinations and hot keys.

#include "kiv/driver_macos/native/platform_access.hpp"
#include "native/keyboard_events.hpp"

namespace kiv::driver_macos::native {

NativeActionResponse type_text_foreground(std::string text, std::uint64_t inter_char_delay_ms) {
  return typeText(current_platform().get(), KeyboardDelivery::foreground(), text, inter_char_delay_ms);
}

NativeActionResponse type_text_in_window(std::int64_t pid, std::int64_t window_number, std::string text,
                                         std::uint64_t inter_char_delay_ms) {
  return typeText(current_platform().get(), KeyboardDelivery::process(pid, window_number), text, inter_char_delay_ms);
}

NativeActionResponse press_key_foreground(std::int32_t key_code) {
  std::int32_t keys[] = {key_code};
  return pressKeys(current_platform().get(), KeyboardDelivery::foreground(), keys);
}

NativeActionResponse press_key_in_window(std::int64_t pid, std::int64_t window_number, std::int32_t key_code) {
  std::int32_t keys[] = {key_code};
  return pressKeys(current_platform().get(), KeyboardDelivery::process(pid, window_number), keys);
}

NativeActionResponse press_keys_foreground(std::vector<std::int32_t> key_codes) {
  return pressKeys(current_platform().get(), KeyboardDelivery::foreground(), key_codes);
}

NativeActionResponse press_keys_in_window(std::int64_t pid, std::int64_t window_number,
                                          std::vector<std::int32_t> key_codes) {
  return pressKeys(current_platform().get(), KeyboardDelivery::process(pid, window_number), key_codes);
}

NativeActionResponse hotkey_foreground(std::int32_t key_code, bool command, bool shift, bool option, bool control) {
  return hotkey(current_platform().get(), KeyboardDelivery::foreground(), key_code, command, shift, option, control);
}

NativeActionResponse hotkey_in_window(std::int64_t pid, std::int64_t window_number, std::int32_t key_code,
                                      bool command, bool shift, bool option, bool control) {
  return hotkey(current_platform().get(), KeyboardDelivery::process(pid, window_number), key_code, command, shift,
                option, control);
}

}  // namespace kiv::driver_macos::native
