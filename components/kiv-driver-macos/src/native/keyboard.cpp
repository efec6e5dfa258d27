// Keyboard events: typing, single keys, key combinations and hot keys.

#include "native/not_available.hpp"

namespace kiv::driver_macos::native {

NativeActionResponse type_text_foreground(std::string, std::uint64_t) {
  // PLACEHOLDER until written on the platform layer.
  return notAvailableAction("type_text_foreground");
}

NativeActionResponse type_text_in_window(std::int64_t, std::int64_t, std::string, std::uint64_t) {
  // PLACEHOLDER until written on the platform layer.
  return notAvailableAction("type_text_in_window");
}

NativeActionResponse press_key_foreground(std::int32_t) {
  // PLACEHOLDER until written on the platform layer.
  return notAvailableAction("press_key_foreground");
}

NativeActionResponse press_key_in_window(std::int64_t, std::int64_t, std::int32_t) {
  // PLACEHOLDER until written on the platform layer.
  return notAvailableAction("press_key_in_window");
}

NativeActionResponse press_keys_foreground(std::vector<std::int32_t>) {
  // PLACEHOLDER until written on the platform layer.
  return notAvailableAction("press_keys_foreground");
}

NativeActionResponse press_keys_in_window(std::int64_t, std::int64_t, std::vector<std::int32_t>) {
  // PLACEHOLDER until written on the platform layer.
  return notAvailableAction("press_keys_in_window");
}

NativeActionResponse hotkey_foreground(std::int32_t, bool, bool, bool, bool) {
  // PLACEHOLDER until written on the platform layer.
  return notAvailableAction("hotkey_foreground");
}

NativeActionResponse hotkey_in_window(std::int64_t, std::int64_t, std::int32_t, bool, bool, bool, bool) {
  // PLACEHOLDER until written on the platform layer.
  return notAvailableAction("hotkey_in_window");
}

}  // namespace kiv::driver_macos::native
