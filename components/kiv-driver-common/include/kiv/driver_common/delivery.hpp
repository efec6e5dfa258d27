#pragma once
// The evidence the driver returns about how it delivered an input.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kiv/base/json.hpp"
#include "kiv/base/result.hpp"
#include "kiv/driver_common/error.hpp"

namespace kiv::driver_common {

// The mechanism that delivered (or would have delivered) an input.
enum class InputDeliveryPath : std::uint8_t {
  Noop,
  AxPress,
  AxFocus,
  AxSetValue,
  AxScroll,
  AxSelectedText,
  WindowTargetedMouse,
  WindowTargetedWheel,
  WindowTargetedKeyboard,
  WindowTargetedKeyboardScroll,
  ClipboardPaste,
  ForegroundSystemEvents,
  Unsupported,
};

// How much an input disturbed the user's state.
enum class DisturbanceLevel : std::uint8_t {
  None,
  Temporary,   // changed and put back
  Foreground,  // left changed: the foreground application or focus moved
  Unknown,
};

// "noop", "ax_press", …, "foreground_system_events", "unsupported".
std::string_view path_name(InputDeliveryPath path);
// "none", "temporary", "foreground", "unknown".
std::string_view level_name(DisturbanceLevel level);

// One try of one mechanism.
struct InputAttempt {
  InputDeliveryPath path = InputDeliveryPath::Noop;
  bool succeeded = false;
  std::optional<std::string> message;  // why it failed, or a note
  friend bool operator==(const InputAttempt&, const InputAttempt&) = default;
};

// The evidence of one input action: delivery, not effect. Every successful
// attempt names `selected_path`; failed ones may name any path.
struct InputActionResult {
  InputDeliveryPath selected_path = InputDeliveryPath::Noop;
  std::vector<InputAttempt> attempts;
  bool verified = false;  // the effect was read back
  DisturbanceLevel mouse_disturbance = DisturbanceLevel::None;
  DisturbanceLevel focus_disturbance = DisturbanceLevel::None;
  DisturbanceLevel clipboard_disturbance = DisturbanceLevel::None;

  // `path` selected, one successful attempt without message, not verified,
  // no disturbance.
  static InputActionResult single_success(InputDeliveryPath path);

  // The message of the first failed attempt; nothing when there is none or
  // it has no message (later failures are not consulted).
  std::optional<std::string> fallback_reason() const;

  // "successful input attempt must match selected_path" when a successful
  // attempt names another path.
  kiv::base::Status<std::string> validate() const;

  friend bool operator==(const InputActionResult&, const InputActionResult&) = default;
};

// How far a keyboard sequence got before it failed.
struct KeyboardInputProgress {
  // Zero-based index of the failed action, counting a failure found while
  // validating the list.
  std::size_t action_index = 0;
  std::vector<InputActionResult> completed;  // one per completed action
  std::uint32_t completed_presses = 0;       // repetitions done inside the failed press
  friend bool operator==(const KeyboardInputProgress&, const KeyboardInputProgress&) = default;
};

struct KeyboardInputError {
  KeyboardInputProgress progress;
  DriverError error;  // the cause

  // "keyboard action {} failed after {} complete actions and {} presses: {}"
  std::string to_string() const;

  friend bool operator==(const KeyboardInputError&, const KeyboardInputError&) = default;
};

void to_json(kiv::base::Json& out, InputDeliveryPath path);
void to_json(kiv::base::Json& out, DisturbanceLevel level);
// {"path":…,"succeeded":…,"message":…}
void to_json(kiv::base::Json& out, const InputAttempt& attempt);
// Fields in declaration order.
void to_json(kiv::base::Json& out, const InputActionResult& result);
// {"action_index":…,"completed":[…],"completed_presses":…}
void to_json(kiv::base::Json& out, const KeyboardInputProgress& progress);

}  // namespace kiv::driver_common
