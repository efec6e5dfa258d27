#pragma once
// Readers of the model's JSON forms (the model is read from JSON only as
// part of the overlay theme and never written). Errors carry the line and
// column of the failure.

#include <string_view>

#include "kiv/base/json.hpp"
#include "kiv/base/result.hpp"
#include "kiv/driver_overlay_common/layers.hpp"
#include "kiv/driver_overlay_common/style.hpp"

namespace kiv::driver_overlay_common {

// {"red","green","blue","alpha"} (other keys ignored) or [r, g, b, a].
kiv::base::Result<Color, kiv::base::JsonError> color_from_json(std::string_view text);
// {"color","blur_radius","offset_x","offset_y"} (no other key) or the four
// values in that order.
kiv::base::Result<Shadow, kiv::base::JsonError> shadow_from_json(std::string_view text);
// {"kind":"built_in","variant":"kiv"|"kiv_click"|"you"} or
// {"kind":"svg","source":...}; other keys ignored.
kiv::base::Result<CursorImage, kiv::base::JsonError> cursor_image_from_json(std::string_view text);

}  // namespace kiv::driver_overlay_common
