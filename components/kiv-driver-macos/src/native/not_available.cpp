#include "native/not_available.hpp"

namespace kiv::driver_macos::native {

std::string notAvailableMessage(std::string_view operation) {
  return std::string(operation) + " is not available yet in this build";
}

std::string notAvailableRecovery(std::string_view operation) {
  return "use a kiv build that provides " + std::string(operation);
}

NativeActionResponse notAvailableAction(std::string_view operation) {
  return nativeActionError(notAvailableMessage(operation), notAvailableRecovery(operation));
}

}  // namespace kiv::driver_macos::native
