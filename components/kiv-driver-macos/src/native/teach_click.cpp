// Teach-click capture: not provided by this build yet.

#include "native/not_available.hpp"

namespace kiv::driver_macos::native {

NativeTeachClickResponse teach_next_click(std::string, std::uint64_t) {
  NativeTeachClickResponse response;
  response.error_message = notAvailableMessage("teach_next_click");
  response.recovery_hint = notAvailableRecovery("teach_next_click");
  return response;
}

}  // namespace kiv::driver_macos::native
