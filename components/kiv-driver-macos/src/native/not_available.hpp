#pragma once
// The answer of a bridge function that this build does not provide yet.

#include <string>
#include <string_view>

#include "native/helpers.hpp"

namespace kiv::driver_macos::native {

// "{operation} is not available yet in this build"
std::string notAvailableMessage(std::string_view operation);
// "use a kiv build that provides {operation}"
std::string notAvailableRecovery(std::string_view operation);

NativeActionResponse notAvailableAction(std::string_view operation);

}  // namespace kiv::driver_macos::native
