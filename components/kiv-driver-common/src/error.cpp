#include "kiv/driver_common/error.hpp"

#include <array>

namespace kiv::driver_common {
namespace {

template <typename... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};

std::string with_recovery(const std::string& message, const std::optional<std::string>& recovery) {
  return recovery ? message + ": " + *recovery : message;
}

}  // namespace

std::string_view category_name(DriverErrorCategory category) {
  static constexpr std::array<std::string_view, 7> kNames = {
      "unsupported",       "not_found",     "permission_denied", "invalid_input",
      "stale_observation", "role_mismatch", "backend"};
  return kNames.at(static_cast<std::size_t>(category));
}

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

}  // namespace kiv::driver_common
