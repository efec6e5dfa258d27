#pragma once
// Helpers every native function uses.

#include <optional>
#include <string>
#include <string_view>

#include "kiv/driver_macos/native/bridge.hpp"

namespace kiv::driver_macos::native {

// One clean line: TAB, LF and CR become spaces (each one, in that order),
// then Unicode white space is trimmed from both ends. Absent gives "".
std::string nativeSanitize(const std::optional<std::string>& text);
std::string nativeSanitize(std::string_view text);
inline std::string nativeSanitize(const std::string& text) { return nativeSanitize(std::string_view(text)); }
inline std::string nativeSanitize(const char* text) { return nativeSanitize(std::string_view(text)); }

// The current UTC time as YYYY-MM-DDTHH:MM:SSZ.
std::string nativeNowIso8601();

NativeActionResponse nativeActionOk();
NativeActionResponse nativeActionError(std::string message, std::string recovery_hint);

}  // namespace kiv::driver_macos::native
