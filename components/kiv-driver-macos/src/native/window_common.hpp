#pragma once
// Small rules shared by the window, display and input-target functions.

#include <cstdint>
#include <string>
#include <string_view>

#include "kiv/platform/error.hpp"

namespace kiv::driver_macos::native {

// Rounds to the nearest integer, halves away from zero.
std::int64_t nativeRound(double value);

// `text` without white space and line breaks at either end; inner characters kept.
std::string nativeTrim(std::string_view text);

// ASCII letters in lower case, every other byte unchanged.
std::string nativeAsciiLower(std::string_view text);

// The accessibility error code a platform failure stands for, as the
// messages of the window functions report it.
std::int32_t axErrorCodeFor(const kiv::platform::Error& error);
inline constexpr std::int32_t kAxErrorFailure = -25200;

// The answer when no desktop platform was installed in this process.
inline constexpr std::string_view kNoPlatformMessage = "no desktop platform is installed in this process";
inline constexpr std::string_view kNoPlatformRecovery = "run kiv on a desktop session and retry";

}  // namespace kiv::driver_macos::native
