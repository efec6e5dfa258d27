#include "kiv/cli_invoke/driver_error.hpp"

namespace kiv::cli_invoke {
namespace {

template <typename... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};

std::string with_recovery(const std::string& message, const std::optional<std::string>& recovery) {
  return recovery ? message + ": " + *recovery : message;
}

}  // namespace

std::string DriverError::to_string() const {
  return std::visit(
      Overloaded{
          [](const Unsupported& e) { return e.operation + " is not supported by this driver"; },
          [](const NotFound& e) { return e.subject + " was not found"; },
          [](const PermissionDenied& e) {
            std::string text = e.permission + " permission was denied";
            if (e.detail && e.recovery) return text + ": " + *e.detail + "; recovery: " + *e.recovery;
            if (e.detail) return text + ": " + *e.detail;
            if (e.recovery) return text + ": " + *e.recovery;
            return text;
          },
          [](const InvalidInput& e) { return e.message; },
          [](const StaleObservation& e) { return with_recovery(e.message, e.recovery); },
          [](const RoleMismatch& e) { return with_recovery(e.message, e.recovery); },
          [](const Backend& e) { return e.message; },
      },
      kind);
}

void to_json(kiv::base::Json& out, const InputActionResult& result) { out = result.json; }

void to_json(kiv::base::Json& out, const KeyboardInputProgress& progress) {
  out = kiv::base::Json::object();
  out["action_index"] = progress.action_index;
  kiv::base::Json completed = kiv::base::Json::array();
  for (const InputActionResult& result : progress.completed) completed.push_back(result.json);
  out["completed"] = std::move(completed);
  out["completed_presses"] = progress.completed_presses;
}

std::string KeyboardInputError::to_string() const {
  return "keyboard action " + std::to_string(progress.action_index) + " failed after " +
         std::to_string(progress.completed.size()) + " complete actions and " +
         std::to_string(progress.completed_presses) + " presses: " + error.to_string();
}

}  // namespace kiv::cli_invoke
