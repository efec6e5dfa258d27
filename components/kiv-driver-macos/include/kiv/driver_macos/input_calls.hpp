#pragma once
// The native calls of pointer and keyboard input and of the input-target
// checks, with the waits between them, behind one seam; and the session's
// wrappers that judge their answers.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kiv/base/duration.hpp"
#include "kiv/base/result.hpp"
#include "kiv/driver_common/geometry.hpp"
#include "kiv/driver_macos/native/bridge.hpp"

namespace kiv::driver_macos::native::input {

// The arguments of one native window click, in the bridge's order.
struct WindowClickCall {
  std::int64_t pid = 0;
  std::int64_t window_number = 0;
  double screen_x = 0, screen_y = 0;
  double window_x = 0, window_y = 0;
  std::int32_t button_code = 0;
  std::int64_t click_count = 1;
  std::uint64_t click_interval_ms = 0;
  std::int32_t window_strategy = 0;  // 0 chromium_compatible, 1 pid_targeted
  friend bool operator==(const WindowClickCall&, const WindowClickCall&) = default;
};

// Every member defaults to the bridge (and to a real sleep); tests override
// them to record and script answers.
class InputCalls {
 public:
  virtual ~InputCalls() = default;

  virtual NativeActionResponse click_point(double x, double y, std::int32_t button_code, std::int64_t click_count,
                                           std::uint64_t click_interval_ms);
  virtual NativeActionResponse move_point(double x, double y, std::int32_t button_code);
  virtual NativeMouseLocationResponse current_mouse_location();
  virtual NativeActionResponse click_window_point(const WindowClickCall& call);

  virtual NativeActionResponse press_keys_foreground(std::vector<std::int32_t> key_codes);
  virtual NativeActionResponse press_keys_in_window(std::int64_t pid, std::int64_t window_number,
                                                    std::vector<std::int32_t> key_codes);
  virtual NativeActionResponse press_key_foreground(std::int32_t key_code);
  virtual NativeActionResponse press_key_in_window(std::int64_t pid, std::int64_t window_number,
                                                   std::int32_t key_code);
  virtual NativeActionResponse hotkey_foreground(std::int32_t key_code, bool command, bool shift, bool option,
                                                 bool control);
  virtual NativeActionResponse hotkey_in_window(std::int64_t pid, std::int64_t window_number, std::int32_t key_code,
                                                bool command, bool shift, bool option, bool control);
  virtual NativeActionResponse type_text_foreground(const std::string& text, std::uint64_t inter_char_delay_ms);
  virtual NativeActionResponse type_text_in_window(std::int64_t pid, std::int64_t window_number,
                                                   const std::string& text, std::uint64_t inter_char_delay_ms);

  // The landed window-side checks; failures are rendered native texts.
  virtual kiv::base::Status<std::string> validate_input_target(std::int64_t pid, std::int64_t window_number,
                                                               bool require_window_focus);
  virtual kiv::base::Status<std::string> confirm_input_focus(std::int64_t pid, std::int64_t window_number);
  virtual std::int64_t running_application_pid(const std::string& bundle_id);

  virtual NativeClipboardSnapshotResponse capture_clipboard();
  virtual NativeActionResponse set_clipboard_text(const std::string& text);
  virtual NativeActionResponse restore_clipboard(const std::string& snapshot);
  // Waits until another client has asked for the text set last, at most
  // `limit`; true once it has.
  virtual bool wait_clipboard_request(kiv::base::Duration limit);
  // Whether process `pid` exists; one of another user counts.
  virtual bool process_alive(std::int32_t pid);

  // Holds the desktop's keyboard for the calling thread until
  // `release_keyboard` (holds nest), so that what it sends meanwhile goes
  // out in one turn, waiting for the typists before it. True once held;
  // false when the desktop failed (nothing is held, and the caller's own
  // calls meet the failure); the failure's text when the wait was refused
  // (the call cancelled, or a holder given up on).
  virtual kiv::base::Result<bool, std::string> hold_keyboard();
  virtual void release_keyboard();
  // The characters the desktop took in the calling thread's hold so far
  // (failed typing included); 0 outside a hold.
  virtual std::size_t typed_in_hold();

  // Blocks the caller for `duration`.
  virtual void sleep(kiv::base::Duration duration);
};

// The bridge, shared by every caller that passes no seam of its own.
std::shared_ptr<InputCalls> bridge_input_calls();

// The desktop's keyboard held for a scope (InputCalls::hold_keyboard).
class HeldKeyboard {
 public:
  explicit HeldKeyboard(InputCalls& calls);
  ~HeldKeyboard();
  HeldKeyboard(const HeldKeyboard&) = delete;
  HeldKeyboard& operator=(const HeldKeyboard&) = delete;
  // Why the wait was refused; none when held, or when the desktop failed.
  const std::optional<std::string>& refusal() const { return refusal_; }

 private:
  InputCalls& calls_;
  bool held_ = false;
  std::optional<std::string> refusal_;
};

// Where keys go: absent is the foreground; present is one process, stamped
// with the window number when it is not 0.
struct KeyDestination {
  std::int64_t pid = 0;
  std::int64_t window_number = 0;
};

// The keyboard and window-click wrappers: success, or the rendered native
// failure of the operation named after each.
kiv::base::Status<std::string> press_keys(InputCalls& calls, const std::optional<KeyDestination>& destination,
                                          std::span<const std::int32_t> key_codes);
kiv::base::Status<std::string> hotkey_in_window(InputCalls& calls, std::int64_t pid, std::int64_t window_number,
                                                std::int32_t key_code, bool command, bool shift, bool option,
                                                bool control);
kiv::base::Status<std::string> hotkey_foreground(InputCalls& calls, std::int32_t key_code, bool command, bool shift,
                                                 bool option, bool control);
kiv::base::Status<std::string> press_key_in_window(InputCalls& calls, std::int64_t pid, std::int64_t window_number,
                                                   std::int32_t key_code);
kiv::base::Status<std::string> press_key_foreground(InputCalls& calls, std::int32_t key_code);
kiv::base::Status<std::string> type_text_in_window(InputCalls& calls, std::int64_t pid, std::int64_t window_number,
                                                   const std::string& text, std::uint64_t inter_char_delay_ms);
kiv::base::Status<std::string> type_text_foreground(InputCalls& calls, const std::string& text,
                                                    std::uint64_t inter_char_delay_ms);
kiv::base::Status<std::string> click_window_point(InputCalls& calls, const WindowClickCall& call);

}  // namespace kiv::driver_macos::native::input

namespace kiv::driver_macos::native::clipboard {

// The snapshot text of the clipboard, opaque to the session.
kiv::base::Result<std::string, std::string> capture_clipboard_snapshot(input::InputCalls& calls);
kiv::base::Status<std::string> set_clipboard_text(input::InputCalls& calls, const std::string& text);
kiv::base::Status<std::string> restore_clipboard_snapshot(input::InputCalls& calls, const std::string& snapshot);

}  // namespace kiv::driver_macos::native::clipboard

namespace kiv::driver_macos::native::pointer {

// Button codes of the native pointer calls.
inline constexpr std::int32_t kLeftButton = 0;

// The recoveries of a click and of a move refused because the point lies
// on no display: the caller's point is at fault, not the desktop.
inline constexpr std::string_view kOffDisplayRecovery = "click a point inside a display (display.list gives their bounds)";
inline constexpr std::string_view kOffDisplayMoveRecovery =
    "move to a point inside a display (display.list gives their bounds)";
// Whether a rendered click or move failure is that refusal.
bool is_off_display_refusal(std::string_view failure);

kiv::base::Status<std::string> move_point(input::InputCalls& calls, double x, double y, std::int32_t button_code);
kiv::base::Status<std::string> click_point(input::InputCalls& calls, double x, double y, std::int32_t button_code,
                                           std::int64_t click_count, std::uint64_t click_interval_ms);
// The pointer in logical screen points, origin at the main display's top-left.
kiv::base::Result<kiv::driver_common::Point, std::string> current_mouse_logical_point(input::InputCalls& calls);

}  // namespace kiv::driver_macos::native::pointer
