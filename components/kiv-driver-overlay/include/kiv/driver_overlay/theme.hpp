#pragma once
// Reading the overlay theme from the environment.

#include <optional>

#include "kiv/base/result.hpp"
#include "kiv/driver_overlay/error.hpp"
#include "kiv/driver_overlay_common/theme.hpp"

namespace kiv::driver_overlay {

inline constexpr const char* kOverlayThemeVariable = "KIV_OVERLAY_THEME";

// Reads KIV_OVERLAY_THEME anew on every call: nothing when it is unset, the
// validated theme, or an invalid-theme error whose message begins
// "KIV_OVERLAY_THEME: ".
kiv::base::Result<std::optional<kiv::driver_overlay_common::OverlayTheme>, OverlayError> theme_from_env();

}  // namespace kiv::driver_overlay
