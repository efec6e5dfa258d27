#pragma once
// The session's input facade: the pointer at a point of the screen, and
// typing into the foreground.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kiv/base/duration.hpp"
#include "kiv/base/result.hpp"
#include "kiv/driver_common/delivery.hpp"
#include "kiv/driver_common/error.hpp"
#include "kiv/driver_common/geometry.hpp"
#include "kiv/driver_common/input.hpp"
#include "kiv/driver_macos/input_target.hpp"

namespace kiv::driver_macos::session {

// The longest wait between two clicks any caller may ask for.
inline constexpr kiv::base::Duration kMaxClickInterval = kiv::base::Duration::from_secs(60);
// Waits around the select-all, the delete and the submit key of typing.
inline constexpr kiv::base::Duration kTypingStepWait = kiv::base::Duration::from_millis(50);

struct ClickParts {
  std::uint64_t count = 1;
  std::uint64_t interval_ms = 0;
  friend bool operator==(const ClickParts&, const ClickParts&) = default;
};

// The click count and interval of a click; a repeated click of count 0 and
// an interval over 60 seconds are refused.
kiv::base::Result<ClickParts, kiv::driver_common::DriverError> click_parts(const kiv::driver_common::Click& click);

// Whole milliseconds of `duration`, rounded down.
kiv::base::Result<std::uint64_t, kiv::driver_common::DriverError> duration_millis(kiv::base::Duration duration);

struct TypeTextPlan {
  bool press_return = false;
  std::int32_t return_key_code = 36;
  std::uint64_t inter_char_delay_ms = 0;
  friend bool operator==(const TypeTextPlan&, const TypeTextPlan&) = default;
};

kiv::base::Result<TypeTextPlan, kiv::driver_common::DriverError> type_text_parts(
    const kiv::driver_common::TypeTextOptions& options);

// Select-all (Control+A) and Delete when replacing, the text, then Return
// when submitting, into whatever holds keyboard focus.
kiv::base::Status<kiv::driver_common::DriverError> type_text_foreground(
    const std::string& text, const kiv::driver_common::TypeTextOptions& options, const InputBackends& backends = {});

// The longest press interval, press settle, typing delay or text settle a
// keyboard action may ask for.
inline constexpr kiv::base::Duration kMaxKeyboardWait = kiv::base::Duration::from_secs(60);
// The paste's pause after Control+V, then the longest further wait for the
// recipient to ask for the text (2 seconds from Control+V in all).
inline constexpr kiv::base::Duration kPasteSettle = kiv::base::Duration::from_millis(150);
inline constexpr kiv::base::Duration kPasteRequestWait = kiv::base::Duration::from_millis(1850);

// Pastes `text` through the clipboard to the recipient (none: the
// foreground) under the clipboard lock, and puts the clipboard back.
kiv::base::Result<kiv::driver_common::InputActionResult, kiv::driver_common::DriverError> paste_text_impl(
    const std::string& text, const kiv::driver_common::PasteTextOptions& options,
    const std::optional<InputRecipient>& destination, const InputBackends& backends = {});

}  // namespace kiv::driver_macos::session

namespace kiv::driver_macos {

class InputApi {
 public:
  InputApi();
  explicit InputApi(session::InputBackends backends);

  kiv::base::Result<kiv::driver_common::Point, kiv::driver_common::DriverError> current_position() const;
  kiv::base::Result<kiv::driver_common::InputActionResult, kiv::driver_common::DriverError> move_to(double x,
                                                                                                   double y) const;
  // Moves the pointer there, clicks, and puts the pointer back.
  kiv::base::Result<kiv::driver_common::InputActionResult, kiv::driver_common::DriverError> click_at(
      const kiv::driver_common::Click& click, double x, double y) const;
  kiv::base::Result<kiv::driver_common::InputActionResult, kiv::driver_common::DriverError> type_text(
      const std::string& text, const kiv::driver_common::TypeTextOptions& options) const;

  // Validates the whole list, resolves the recipient once, then runs the
  // actions in order until the first failure. A dry run returns no results.
  kiv::base::Result<std::optional<std::vector<kiv::driver_common::InputActionResult>>,
                    kiv::driver_common::KeyboardInputError>
  input_keyboard(const kiv::driver_common::InputTarget& target, std::vector<kiv::driver_common::KeyboardInput> inputs,
                 bool dry_run) const;
  kiv::base::Result<std::optional<kiv::driver_common::InputActionResult>, kiv::driver_common::KeyboardInputError>
  press_keys(const kiv::driver_common::InputTarget& target, const kiv::driver_common::PressKeysOptions& options,
             kiv::driver_common::InputPolicy policy, bool dry_run) const;
  // One key or shortcut to the foreground.
  kiv::base::Result<kiv::driver_common::InputActionResult, kiv::driver_common::DriverError> press_key(
      const kiv::driver_common::KeyPressOptions& options) const;
  // Pastes to the foreground.
  kiv::base::Result<kiv::driver_common::InputActionResult, kiv::driver_common::DriverError> paste_text(
      const std::string& text, const kiv::driver_common::PasteTextOptions& options) const;

  const session::InputBackends& backends() const { return backends_; }

 private:
  session::InputBackends backends_;
};

}  // namespace kiv::driver_macos
