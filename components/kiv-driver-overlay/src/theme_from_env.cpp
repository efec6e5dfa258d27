#include <cstdlib>
#include <string>
#include <string_view>

#include "kiv/base/quote.hpp"
#include "kiv/driver_overlay/theme.hpp"

namespace kiv::driver_overlay {

using kiv::driver_overlay_common::OverlayTheme;

kiv::base::Result<std::optional<OverlayTheme>, OverlayError> theme_from_env() {
  const std::string prefix = std::string(kOverlayThemeVariable) + ": ";
  const char* raw = std::getenv(kOverlayThemeVariable);
  if (raw == nullptr) return std::optional<OverlayTheme>{};
  std::string_view value(raw);
  if (!kiv::base::is_valid_utf8(value)) {
    return kiv::base::err(OverlayError::invalid_theme(prefix + "environment variable was not valid unicode: " +
                                                      kiv::base::debug_quote(value)));
  }
  auto theme = OverlayTheme::from_json(value);
  if (!theme) return kiv::base::err(OverlayError::invalid_theme(prefix + theme.error().to_string()));
  if (auto valid = theme->validate(); !valid) {
    return kiv::base::err(OverlayError::invalid_theme(prefix + valid.error()));
  }
  return std::optional<OverlayTheme>{std::move(theme).value()};
}

}  // namespace kiv::driver_overlay
