// The bridge behind InputCalls, and the wrappers that judge its answers.

#include "kiv/driver_macos/input_calls.hpp"

#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <thread>

#include "kiv/base/call_scope.hpp"
#include "kiv/driver_macos/native/platform_access.hpp"
#include "kiv/driver_macos/native_call.hpp"
#include "kiv/driver_macos/window_listing.hpp"
#include "settle.hpp"

namespace kiv::driver_macos::native::input {

namespace bridge = kiv::driver_macos::bridge;
using error::native_action_result;

NativeActionResponse InputCalls::click_point(double x, double y, std::int32_t button_code, std::int64_t click_count,
                                             std::uint64_t click_interval_ms) {
  return bridge::click_point(x, y, button_code, click_count, click_interval_ms);
}

NativeActionResponse InputCalls::move_point(double x, double y, std::int32_t button_code) {
  return bridge::move_point(x, y, button_code);
}

NativeMouseLocationResponse InputCalls::current_mouse_location() { return bridge::current_mouse_location(); }

NativeActionResponse InputCalls::click_window_point(const WindowClickCall& call) {
  return bridge::click_window_point(call.pid, call.window_number, call.screen_x, call.screen_y, call.window_x,
                                    call.window_y, call.button_code, call.click_count, call.click_interval_ms,
                                    call.window_strategy);
}

NativeActionResponse InputCalls::press_keys_foreground(std::vector<std::int32_t> key_codes) {
  return bridge::press_keys_foreground(key_codes);
}

NativeActionResponse InputCalls::press_keys_in_window(std::int64_t pid, std::int64_t window_number,
                                                      std::vector<std::int32_t> key_codes) {
  return bridge::press_keys_in_window(pid, window_number, key_codes);
}

NativeActionResponse InputCalls::press_key_foreground(std::int32_t key_code) {
  return bridge::press_key_foreground(key_code);
}

NativeActionResponse InputCalls::press_key_in_window(std::int64_t pid, std::int64_t window_number,
                                                     std::int32_t key_code) {
  return bridge::press_key_in_window(pid, window_number, key_code);
}

NativeActionResponse InputCalls::hotkey_foreground(std::int32_t key_code, bool command, bool shift, bool option,
                                                   bool control) {
  return bridge::hotkey_foreground(key_code, command, shift, option, control);
}

NativeActionResponse InputCalls::hotkey_in_window(std::int64_t pid, std::int64_t window_number, std::int32_t key_code,
                                                  bool command, bool shift, bool option, bool control) {
  return bridge::hotkey_in_window(pid, window_number, key_code, command, shift, option, control);
}

NativeActionResponse InputCalls::type_text_foreground(const std::string& text, std::uint64_t inter_char_delay_ms) {
  return bridge::type_text_foreground(text, inter_char_delay_ms);
}

NativeActionResponse InputCalls::type_text_in_window(std::int64_t pid, std::int64_t window_number,
                                                     const std::string& text, std::uint64_t inter_char_delay_ms) {
  return bridge::type_text_in_window(pid, window_number, text, inter_char_delay_ms);
}

kiv::base::Status<std::string> InputCalls::validate_input_target(std::int64_t pid, std::int64_t window_number,
                                                                 bool require_window_focus) {
  return window::validate_input_target(pid, window_number, require_window_focus);
}

kiv::base::Status<std::string> InputCalls::confirm_input_focus(std::int64_t pid, std::int64_t window_number) {
  return window::confirm_input_focus(pid, window_number);
}

std::int64_t InputCalls::running_application_pid(const std::string& bundle_id) {
  return bridge::running_application_pid(bundle_id);
}

NativeClipboardSnapshotResponse InputCalls::capture_clipboard() { return bridge::capture_clipboard(); }

NativeActionResponse InputCalls::set_clipboard_text(const std::string& text) {
  return bridge::set_clipboard_text(text);
}

NativeActionResponse InputCalls::restore_clipboard(const std::string& snapshot) {
  return bridge::restore_clipboard(snapshot);
}

bool InputCalls::wait_clipboard_request(kiv::base::Duration limit) {
  auto desktop = current_platform();
  if (!desktop) return false;
  return desktop->pasteboard().wait_until_requested(
      std::chrono::milliseconds(static_cast<std::int64_t>(std::min(limit, kMaxSettle).saturating_millis())));
}

bool InputCalls::process_alive(std::int32_t pid) {
  if (pid <= 0) return false;  // 0 and below name process groups
  return ::kill(pid, 0) == 0 || errno == EPERM;
}

kiv::base::Result<bool, std::string> InputCalls::hold_keyboard() {
  auto desktop = current_platform();
  if (!desktop) return false;
  auto held = desktop->input().hold_keyboard();
  if (held.ok()) return true;
  const auto& error = held.error();
  if (kiv::base::call_cancelled() || error.message.starts_with(kiv::platform::kKeyboardWaitGivenUp) ||
      error.message.starts_with(kiv::platform::kKeyboardPlaceLost)) {
    return kiv::base::err(tree::join_recovery(
        error.message, error.recovery_hint.empty() ? std::nullopt : std::optional<std::string>(error.recovery_hint)));
  }
  return false;
}

void InputCalls::release_keyboard() {
  if (auto desktop = current_platform()) desktop->input().release_keyboard();
}

std::size_t InputCalls::typed_in_hold() {
  auto desktop = current_platform();
  return desktop ? desktop->input().typed_in_hold() : 0;
}

void InputCalls::sleep(kiv::base::Duration duration) {
  const kiv::base::Duration capped = std::min(duration, kMaxSettle);
  if (!capped.is_zero()) std::this_thread::sleep_for(capped.to_chrono());
}

std::shared_ptr<InputCalls> bridge_input_calls() {
  static const std::shared_ptr<InputCalls> calls = std::make_shared<InputCalls>();
  return calls;
}

HeldKeyboard::HeldKeyboard(InputCalls& calls) : calls_(calls) {
  auto held = calls_.hold_keyboard();
  if (held) {
    held_ = *held;
  } else {
    refusal_ = std::move(held).error();
  }
}

// Memory that ran out while the keyboard is given back leaves the turn to
// the line's own rules for a holder that keeps it; nothing leaves here.
HeldKeyboard::~HeldKeyboard() {
  if (!held_) return;
  try {
    calls_.release_keyboard();
  } catch (...) {
  }
}

kiv::base::Status<std::string> press_keys(InputCalls& calls, const std::optional<KeyDestination>& destination,
                                          std::span<const std::int32_t> key_codes) {
  std::vector<std::int32_t> codes(key_codes.begin(), key_codes.end());
  if (destination) {
    return native_action_result(
        "press_keys", calls.press_keys_in_window(destination->pid, destination->window_number, std::move(codes)));
  }
  return native_action_result("press_keys", calls.press_keys_foreground(std::move(codes)));
}

kiv::base::Status<std::string> hotkey_in_window(InputCalls& calls, std::int64_t pid, std::int64_t window_number,
                                                std::int32_t key_code, bool command, bool shift, bool option,
                                                bool control) {
  return native_action_result("hotkey_in_window", calls.hotkey_in_window(pid, window_number, key_code, command, shift,
                                                                         option, control));
}

kiv::base::Status<std::string> hotkey_foreground(InputCalls& calls, std::int32_t key_code, bool command, bool shift,
                                                 bool option, bool control) {
  return native_action_result("hotkey_foreground", calls.hotkey_foreground(key_code, command, shift, option, control));
}

kiv::base::Status<std::string> press_key_in_window(InputCalls& calls, std::int64_t pid, std::int64_t window_number,
                                                   std::int32_t key_code) {
  return native_action_result("press_key_in_window", calls.press_key_in_window(pid, window_number, key_code));
}

kiv::base::Status<std::string> press_key_foreground(InputCalls& calls, std::int32_t key_code) {
  return native_action_result("press_key_foreground", calls.press_key_foreground(key_code));
}

kiv::base::Status<std::string> type_text_in_window(InputCalls& calls, std::int64_t pid, std::int64_t window_number,
                                                   const std::string& text, std::uint64_t inter_char_delay_ms) {
  return native_action_result("type_text_in_window",
                              calls.type_text_in_window(pid, window_number, text, inter_char_delay_ms));
}

kiv::base::Status<std::string> type_text_foreground(InputCalls& calls, const std::string& text,
                                                    std::uint64_t inter_char_delay_ms) {
  return native_action_result("type_text_foreground", calls.type_text_foreground(text, inter_char_delay_ms));
}

kiv::base::Status<std::string> click_window_point(InputCalls& calls, const WindowClickCall& call) {
  return native_action_result("click_window_point", calls.click_window_point(call));
}

}  // namespace kiv::driver_macos::native::input

namespace kiv::driver_macos::native::clipboard {

kiv::base::Result<std::string, std::string> capture_clipboard_snapshot(input::InputCalls& calls) {
  NativeClipboardSnapshotResponse response = calls.capture_clipboard();
  return error::native_result("capture_clipboard", std::move(response.payload), std::move(response.error_message),
                              std::move(response.recovery_hint));
}

kiv::base::Status<std::string> set_clipboard_text(input::InputCalls& calls, const std::string& text) {
  return error::native_action_result("set_clipboard_text", calls.set_clipboard_text(text));
}

kiv::base::Status<std::string> restore_clipboard_snapshot(input::InputCalls& calls, const std::string& snapshot) {
  return error::native_action_result("restore_clipboard", calls.restore_clipboard(snapshot));
}

}  // namespace kiv::driver_macos::native::clipboard

namespace kiv::driver_macos::native::pointer {

kiv::base::Status<std::string> move_point(input::InputCalls& calls, double x, double y, std::int32_t button_code) {
  return error::native_action_result("move_point", calls.move_point(x, y, button_code));
}

kiv::base::Status<std::string> click_point(input::InputCalls& calls, double x, double y, std::int32_t button_code,
                                           std::int64_t click_count, std::uint64_t click_interval_ms) {
  return error::native_action_result("click_point",
                                     calls.click_point(x, y, button_code, click_count, click_interval_ms));
}

bool is_off_display_refusal(std::string_view failure) {
  return (failure.starts_with("macos native click_point failed: ") &&
          failure.ends_with("; recovery=" + std::string(kOffDisplayRecovery))) ||
         (failure.starts_with("macos native move_point failed: ") &&
          failure.ends_with("; recovery=" + std::string(kOffDisplayMoveRecovery)));
}

kiv::base::Result<kiv::driver_common::Point, std::string> current_mouse_logical_point(input::InputCalls& calls) {
  NativeMouseLocationResponse response = calls.current_mouse_location();
  std::optional<kiv::driver_common::Point> point;
  if (!response.error_message) point = kiv::driver_common::Point{response.x, response.y};
  return error::native_result("current_mouse_location", point, std::move(response.error_message),
                              std::move(response.recovery_hint));
}

}  // namespace kiv::driver_macos::native::pointer
