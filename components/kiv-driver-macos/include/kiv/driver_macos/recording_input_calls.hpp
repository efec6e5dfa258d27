#pragma once
// Input calls that reach no desktop: each call is written to a log as one
// line ("click_point 10 20 0 2 0", "sleep 50ms") and answers success, or
// the failure scripted for its operation name.

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "kiv/driver_macos/input_calls.hpp"

namespace kiv::driver_macos {

class RecordingInputCalls final : public native::input::InputCalls {
 public:
  // What a call of `operation` answers from now on; `failure` is the native
  // error message, with the recovery "retry".
  void fail(const std::string& operation, std::string failure);
  // The same, after `successes` more calls of `operation` have succeeded.
  void fail_after(const std::string& operation, int successes, std::string failure);
  std::string clipboard_snapshot = "snapshot";  // what capture_clipboard answers
  bool clipboard_requested = true;              // what wait_clipboard_request answers
  std::set<std::int32_t> live_pids;             // what process_alive knows as alive
  std::vector<std::int32_t> liveness_checks() const;
  // Runs with each logged line, before the call answers.
  std::function<void(const std::string&)> on_call;
  std::int64_t application_pid = 4242;  // what running_application_pid answers
  // With it set, holds of the keyboard are logged ("hold_keyboard",
  // "release_keyboard"); a hold then answers `keyboard_refusal` when set.
  bool log_keyboard_turns = false;
  std::optional<std::string> keyboard_refusal;
  std::size_t typed = 0;  // what typed_in_hold answers
  native::NativeMouseLocationResponse location{};

  std::vector<std::string> log() const;

  native::NativeActionResponse click_point(double x, double y, std::int32_t button_code, std::int64_t click_count,
                                           std::uint64_t click_interval_ms) override;
  native::NativeActionResponse move_point(double x, double y, std::int32_t button_code) override;
  native::NativeMouseLocationResponse current_mouse_location() override;
  native::NativeActionResponse click_window_point(const native::input::WindowClickCall& call) override;
  native::NativeActionResponse press_keys_foreground(std::vector<std::int32_t> key_codes) override;
  native::NativeActionResponse press_keys_in_window(std::int64_t pid, std::int64_t window_number,
                                                    std::vector<std::int32_t> key_codes) override;
  native::NativeActionResponse press_key_foreground(std::int32_t key_code) override;
  native::NativeActionResponse press_key_in_window(std::int64_t pid, std::int64_t window_number,
                                                   std::int32_t key_code) override;
  native::NativeActionResponse hotkey_foreground(std::int32_t key_code, bool command, bool shift, bool option,
                                                 bool control) override;
  native::NativeActionResponse hotkey_in_window(std::int64_t pid, std::int64_t window_number, std::int32_t key_code,
                                                bool command, bool shift, bool option, bool control) override;
  native::NativeActionResponse type_text_foreground(const std::string& text,
                                                    std::uint64_t inter_char_delay_ms) override;
  native::NativeActionResponse type_text_in_window(std::int64_t pid, std::int64_t window_number,
                                                   const std::string& text,
                                                   std::uint64_t inter_char_delay_ms) override;
  kiv::base::Status<std::string> validate_input_target(std::int64_t pid, std::int64_t window_number,
                                                       bool require_window_focus) override;
  kiv::base::Status<std::string> confirm_input_focus(std::int64_t pid, std::int64_t window_number) override;
  std::int64_t running_application_pid(const std::string& bundle_id) override;
  native::NativeClipboardSnapshotResponse capture_clipboard() override;
  native::NativeActionResponse set_clipboard_text(const std::string& text) override;
  native::NativeActionResponse restore_clipboard(const std::string& snapshot) override;
  bool wait_clipboard_request(kiv::base::Duration limit) override;
  bool process_alive(std::int32_t pid) override;
  void sleep(kiv::base::Duration duration) override;
  kiv::base::Result<bool, std::string> hold_keyboard() override;
  void release_keyboard() override;
  std::size_t typed_in_hold() override { return typed; }

 private:
  native::NativeActionResponse answer(const std::string& operation, std::string line);

  mutable std::mutex mutex_;
  std::vector<std::string> log_;
  std::map<std::string, std::string> failures_;
  std::map<std::string, int> successes_before_failure_;
  std::vector<std::int32_t> liveness_checks_;
};

}  // namespace kiv::driver_macos
