#include "kiv/driver_macos/recording_input_calls.hpp"

#include <charconv>

namespace kiv::driver_macos {

namespace {

std::string number(double value) {
  char text[64];
  auto written = std::to_chars(text, text + sizeof text, value);
  return std::string(text, written.ptr);
}

std::string codes(const std::vector<std::int32_t>& key_codes) {
  std::string text = "[";
  for (std::size_t i = 0; i < key_codes.size(); ++i) text += (i ? "," : "") + std::to_string(key_codes[i]);
  return text + "]";
}

std::string flags(bool command, bool shift, bool option, bool control) {
  std::string text;
  if (command) text += " cmd";
  if (shift) text += " shift";
  if (option) text += " alt";
  if (control) text += " ctrl";
  return text;
}

}  // namespace

void RecordingInputCalls::fail(const std::string& operation, std::string failure) {
  std::lock_guard lock(mutex_);
  failures_[operation] = std::move(failure);
}

void RecordingInputCalls::fail_after(const std::string& operation, int successes, std::string failure) {
  std::lock_guard lock(mutex_);
  failures_[operation] = std::move(failure);
  successes_before_failure_[operation] = successes;
}

std::vector<std::int32_t> RecordingInputCalls::liveness_checks() const {
  std::lock_guard lock(mutex_);
  return liveness_checks_;
}

std::vector<std::string> RecordingInputCalls::log() const {
  std::lock_guard lock(mutex_);
  return log_;
}

native::NativeActionResponse RecordingInputCalls::answer(const std::string& operation, std::string line) {
  if (on_call) on_call(line);
  std::lock_guard lock(mutex_);
  log_.push_back(std::move(line));
  auto failure = failures_.find(operation);
  if (failure == failures_.end()) return native::NativeActionResponse{true, std::nullopt, std::nullopt};
  if (auto left = successes_before_failure_.find(operation);
      left != successes_before_failure_.end() && left->second > 0) {
    --left->second;
    return native::NativeActionResponse{true, std::nullopt, std::nullopt};
  }
  return native::NativeActionResponse{false, failure->second, std::string("retry")};
}

native::NativeActionResponse RecordingInputCalls::click_point(double x, double y, std::int32_t button_code,
                                                              std::int64_t click_count,
                                                              std::uint64_t click_interval_ms) {
  return answer("click_point", "click_point " + number(x) + " " + number(y) + " " + std::to_string(button_code) +
                                   " " + std::to_string(click_count) + " " + std::to_string(click_interval_ms));
}

native::NativeActionResponse RecordingInputCalls::move_point(double x, double y, std::int32_t button_code) {
  return answer("move_point", "move_point " + number(x) + " " + number(y) + " " + std::to_string(button_code));
}

native::NativeMouseLocationResponse RecordingInputCalls::current_mouse_location() {
  std::lock_guard lock(mutex_);
  log_.push_back("current_mouse_location");
  return location;
}

native::NativeActionResponse RecordingInputCalls::click_window_point(const native::input::WindowClickCall& call) {
  return answer("click_window_point",
                "click_window_point pid=" + std::to_string(call.pid) + " window=" + std::to_string(call.window_number) +
                    " screen=" + number(call.screen_x) + "," + number(call.screen_y) + " local=" +
                    number(call.window_x) + "," + number(call.window_y) + " button=" +
                    std::to_string(call.button_code) + " count=" + std::to_string(call.click_count) +
                    " interval=" + std::to_string(call.click_interval_ms) +
                    " strategy=" + std::to_string(call.window_strategy));
}

native::NativeActionResponse RecordingInputCalls::press_keys_foreground(std::vector<std::int32_t> key_codes) {
  return answer("press_keys_foreground", "press_keys_foreground " + codes(key_codes));
}

native::NativeActionResponse RecordingInputCalls::press_keys_in_window(std::int64_t pid, std::int64_t window_number,
                                                                       std::vector<std::int32_t> key_codes) {
  return answer("press_keys_in_window", "press_keys_in_window " + std::to_string(pid) + " " +
                                            std::to_string(window_number) + " " + codes(key_codes));
}

native::NativeActionResponse RecordingInputCalls::press_key_foreground(std::int32_t key_code) {
  return answer("press_key_foreground", "press_key_foreground " + std::to_string(key_code));
}

native::NativeActionResponse RecordingInputCalls::press_key_in_window(std::int64_t pid, std::int64_t window_number,
                                                                      std::int32_t key_code) {
  return answer("press_key_in_window", "press_key_in_window " + std::to_string(pid) + " " +
                                           std::to_string(window_number) + " " + std::to_string(key_code));
}

native::NativeActionResponse RecordingInputCalls::hotkey_foreground(std::int32_t key_code, bool command, bool shift,
                                                                    bool option, bool control) {
  return answer("hotkey_foreground",
                "hotkey_foreground " + std::to_string(key_code) + flags(command, shift, option, control));
}

native::NativeActionResponse RecordingInputCalls::hotkey_in_window(std::int64_t pid, std::int64_t window_number,
                                                                   std::int32_t key_code, bool command, bool shift,
                                                                   bool option, bool control) {
  return answer("hotkey_in_window", "hotkey_in_window " + std::to_string(pid) + " " + std::to_string(window_number) +
                                        " " + std::to_string(key_code) + flags(command, shift, option, control));
}

native::NativeActionResponse RecordingInputCalls::type_text_foreground(const std::string& text,
                                                                       std::uint64_t inter_char_delay_ms) {
  return answer("type_text_foreground",
                "type_text_foreground \"" + text + "\" " + std::to_string(inter_char_delay_ms) + "ms");
}

native::NativeActionResponse RecordingInputCalls::type_text_in_window(std::int64_t pid, std::int64_t window_number,
                                                                      const std::string& text,
                                                                      std::uint64_t inter_char_delay_ms) {
  return answer("type_text_in_window", "type_text_in_window " + std::to_string(pid) + " " +
                                           std::to_string(window_number) + " \"" + text + "\" " +
                                           std::to_string(inter_char_delay_ms) + "ms");
}

kiv::base::Status<std::string> RecordingInputCalls::validate_input_target(std::int64_t pid,
                                                                          std::int64_t window_number,
                                                                          bool require_window_focus) {
  auto answered = answer("validate_input_target", "validate_input_target " + std::to_string(pid) + " " +
                                                      std::to_string(window_number) +
                                                      (require_window_focus ? " focus" : ""));
  if (answered.ok) return kiv::base::Ok{};
  return kiv::base::err("macos native validate_input_target failed: " + *answered.error_message + "; recovery=retry");
}

kiv::base::Status<std::string> RecordingInputCalls::confirm_input_focus(std::int64_t pid, std::int64_t window_number) {
  auto answered =
      answer("confirm_input_focus", "confirm_input_focus " + std::to_string(pid) + " " + std::to_string(window_number));
  if (answered.ok) return kiv::base::Ok{};
  return kiv::base::err("macos native confirm_input_focus failed: " + *answered.error_message + "; recovery=retry");
}

std::int64_t RecordingInputCalls::running_application_pid(const std::string& bundle_id) {
  std::lock_guard lock(mutex_);
  log_.push_back("running_application_pid " + bundle_id);
  return application_pid;
}

native::NativeClipboardSnapshotResponse RecordingInputCalls::capture_clipboard() {
  auto answered = answer("capture_clipboard", "capture_clipboard");
  if (!answered.ok) return {std::nullopt, answered.error_message, answered.recovery_hint};
  return {clipboard_snapshot, std::nullopt, std::nullopt};
}

native::NativeActionResponse RecordingInputCalls::set_clipboard_text(const std::string& text) {
  return answer("set_clipboard_text", "set_clipboard_text \"" + text + "\"");
}

native::NativeActionResponse RecordingInputCalls::restore_clipboard(const std::string& snapshot) {
  return answer("restore_clipboard", "restore_clipboard " + snapshot);
}

bool RecordingInputCalls::wait_clipboard_request(kiv::base::Duration limit) {
  std::lock_guard lock(mutex_);
  log_.push_back("wait_clipboard_request " + std::to_string(limit.saturating_millis()) + "ms");
  return clipboard_requested;
}

bool RecordingInputCalls::process_alive(std::int32_t pid) {
  std::lock_guard lock(mutex_);
  liveness_checks_.push_back(pid);
  return live_pids.contains(pid);
}

void RecordingInputCalls::sleep(kiv::base::Duration duration) {
  std::lock_guard lock(mutex_);
  log_.push_back("sleep " + std::to_string(duration.saturating_millis()) + "ms");
}

kiv::base::Result<bool, std::string> RecordingInputCalls::hold_keyboard() {
  if (!log_keyboard_turns) return true;
  if (on_call) on_call("hold_keyboard");
  std::lock_guard lock(mutex_);
  log_.push_back("hold_keyboard");
  if (keyboard_refusal) return kiv::base::err(*keyboard_refusal);
  return true;
}

void RecordingInputCalls::release_keyboard() {
  if (!log_keyboard_turns) return;
  std::lock_guard lock(mutex_);
  log_.push_back("release_keyboard");
}

}  // namespace kiv::driver_macos
