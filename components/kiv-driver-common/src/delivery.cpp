#include "kiv/driver_common/delivery.hpp"

#include <algorithm>
#include <array>

#include "kiv/driver_common/json_forms.hpp"

namespace kiv::driver_common {

using kiv::base::Json;

std::string_view path_name(InputDeliveryPath path) {
  static constexpr std::array<std::string_view, 13> kNames = {
      "noop",
      "ax_press",
      "ax_focus",
      "ax_set_value",
      "ax_scroll",
      "ax_selected_text",
      "window_targeted_mouse",
      "window_targeted_wheel",
      "window_targeted_keyboard",
      "window_targeted_keyboard_scroll",
      "clipboard_paste",
      "foreground_system_events",
      "unsupported",
  };
  return kNames.at(static_cast<std::size_t>(path));
}

std::string_view level_name(DisturbanceLevel level) {
  static constexpr std::array<std::string_view, 4> kNames = {"none", "temporary", "foreground", "unknown"};
  return kNames.at(static_cast<std::size_t>(level));
}

InputActionResult InputActionResult::single_success(InputDeliveryPath path) {
  InputActionResult result;
  result.selected_path = path;
  result.attempts.push_back(InputAttempt{path, true, std::nullopt});
  return result;
}

std::optional<std::string> InputActionResult::fallback_reason() const {
  const auto failed = std::find_if(attempts.begin(), attempts.end(), [](const InputAttempt& a) { return !a.succeeded; });
  return failed == attempts.end() ? std::nullopt : failed->message;
}

kiv::base::Status<std::string> InputActionResult::validate() const {
  for (const InputAttempt& attempt : attempts) {
    if (attempt.succeeded && attempt.path != selected_path) {
      return kiv::base::err(std::string("successful input attempt must match selected_path"));
    }
  }
  return kiv::base::Ok{};
}

std::string KeyboardInputError::to_string() const {
  return "keyboard action " + std::to_string(progress.action_index) + " failed after " +
         std::to_string(progress.completed.size()) + " complete actions and " +
         std::to_string(progress.completed_presses) + " presses: " + error.to_string();
}

void to_json(Json& out, InputDeliveryPath path) { out = std::string(path_name(path)); }
void to_json(Json& out, DisturbanceLevel level) { out = std::string(level_name(level)); }

void to_json(Json& out, const InputAttempt& attempt) {
  out = Json::object();
  out["path"] = attempt.path;
  out["succeeded"] = attempt.succeeded;
  out["message"] = optional_json(attempt.message);
}

void to_json(Json& out, const InputActionResult& result) {
  Json attempts = Json::array();
  for (const InputAttempt& attempt : result.attempts) attempts.push_back(attempt);
  out = Json::object();
  out["selected_path"] = result.selected_path;
  out["attempts"] = std::move(attempts);
  out["verified"] = result.verified;
  out["mouse_disturbance"] = result.mouse_disturbance;
  out["focus_disturbance"] = result.focus_disturbance;
  out["clipboard_disturbance"] = result.clipboard_disturbance;
}

void to_json(Json& out, const KeyboardInputProgress& progress) {
  Json completed = Json::array();
  for (const InputActionResult& result : progress.completed) completed.push_back(result);
  out = Json::object();
  out["action_index"] = progress.action_index;
  out["completed"] = std::move(completed);
  out["completed_presses"] = progress.completed_presses;
}

}  // namespace kiv::driver_common
