#pragma once
// The driver session's errors as invoke failures see them. Kept apart so
// that they can move to the driver component unchanged.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "kiv/base/json.hpp"

namespace kiv::cli_invoke {

struct DriverError {
  struct Unsupported { std::string operation; };
  struct NotFound { std::string subject; };
  struct PermissionDenied {
    std::string permission;
    std::optional<std::string> detail;
    std::optional<std::string> recovery;
  };
  struct InvalidInput { std::string message; };
  struct StaleObservation { std::string message; std::optional<std::string> recovery; };
  struct RoleMismatch { std::string message; std::optional<std::string> recovery; };
  struct Backend { std::string message; };

  // Kinds in declaration order.
  std::variant<Unsupported, NotFound, PermissionDenied, InvalidInput, StaleObservation, RoleMismatch, Backend> kind;

  std::string to_string() const;
};

// The driver's record of one delivered input action, held in its compact
// JSON form (members selected_path, attempts, verified, mouse_disturbance,
// focus_disturbance, clipboard_disturbance).
struct InputActionResult {
  kiv::base::Json json;
};
void to_json(kiv::base::Json& out, const InputActionResult& result);

struct KeyboardInputProgress {
  std::vector<InputActionResult> completed;
  std::uint64_t action_index = 0;
  std::uint32_t completed_presses = 0;
};
// {"action_index":…,"completed":[…],"completed_presses":…}
void to_json(kiv::base::Json& out, const KeyboardInputProgress& progress);

struct KeyboardInputError {
  KeyboardInputProgress progress;
  DriverError error;

  // "keyboard action {} failed after {} complete actions and {} presses: {}"
  std::string to_string() const;
};

}  // namespace kiv::cli_invoke
