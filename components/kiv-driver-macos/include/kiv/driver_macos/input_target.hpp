#pragma once
// Where keyboard input goes: an input target resolved to one recipient
// process (and window), and the preparation of that recipient.

#include <cstdint>
#include <variant>

#include "kiv/base/duration.hpp"
#include "kiv/base/result.hpp"
#include "kiv/driver_common/error.hpp"
#include "kiv/driver_common/input.hpp"
#include "kiv/driver_macos/foreground_control.hpp"
#include "kiv/driver_macos/input_calls.hpp"

namespace kiv::driver_macos::session {

// A recipient of keyboard input; `window_number` 0 is the whole application.
struct InputRecipient {
  std::int64_t pid = 0;            // 1 to 2147483647
  std::int64_t window_number = 0;  // 0, or 1 to 4294967295
  friend bool operator==(const InputRecipient&, const InputRecipient&) = default;
};

struct InputActivation {
  // Bring the application to the front, confirm the focus, then wait.
  struct BringToFront {
    kiv::base::Duration wait;
    friend bool operator==(const BringToFront&, const BringToFront&) = default;
  };
  // Refused by this driver.
  struct FocusWithoutRaise {
    friend bool operator==(const FocusWithoutRaise&, const FocusWithoutRaise&) = default;
  };
  struct ValidateOnly {
    friend bool operator==(const ValidateOnly&, const ValidateOnly&) = default;
  };
  std::variant<BringToFront, FocusWithoutRaise, ValidateOnly> kind;
  friend bool operator==(const InputActivation&, const InputActivation&) = default;
};

struct InputPreparation {
  kiv::base::Duration settle;  // waited after a successful preparation
  InputActivation activation{InputActivation::ValidateOnly{}};
  bool foreground_restore = false;  // refused together with bring-to-front
  bool focus_guard = false;         // refused
  friend bool operator==(const InputPreparation&, const InputPreparation&) = default;
};

// What input reaches the desktop through; unset members are the real ones.
struct InputBackends {
  std::shared_ptr<native::input::InputCalls> calls;
  std::shared_ptr<foreground::ForegroundControl> foreground;
};
// The members left unset filled with the bridge and the platform's control.
InputBackends with_defaults(InputBackends backends);

// The recipient of an application or a window target; the foreground has
// none.
kiv::base::Result<InputRecipient, kiv::driver_common::DriverError> resolve_input_target(
    const kiv::driver_common::InputTarget& target, const InputBackends& backends = {});

// Checks the recipient and, for bring-to-front, makes its application
// frontmost and its window focused.
kiv::base::Status<kiv::driver_common::DriverError> prepare_input_recipient(std::int64_t pid,
                                                                          std::int64_t window_number,
                                                                          const InputPreparation& preparation,
                                                                          const InputBackends& backends = {});

}  // namespace kiv::driver_macos::session
