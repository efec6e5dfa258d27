#pragma once
// The overlay theme: optional colours, a cursor image and a cursor shadow
// that replace the matching style fields of every layer of an overlay.

#include <optional>
#include <string>
#include <string_view>

#include "kiv/base/json.hpp"
#include "kiv/base/result.hpp"
#include "kiv/driver_overlay_common/layers.hpp"
#include "kiv/driver_overlay_common/overlay.hpp"
#include "kiv/driver_overlay_common/style.hpp"

namespace kiv::driver_overlay_common {

// Largest SVG source a theme may carry, in bytes.
inline constexpr std::size_t kMaxSvgSourceBytes = 262'144;

struct OverlayTheme {
  std::optional<Color> outline_color = std::nullopt;
  std::optional<Color> cursor_label_foreground = std::nullopt;
  std::optional<Color> cursor_label_background = std::nullopt;
  std::optional<CursorImage> cursor_image = std::nullopt;
  std::optional<Shadow> cursor_shadow = std::nullopt;
  std::optional<Color> status_foreground = std::nullopt;
  std::optional<Color> status_background = std::nullopt;

  // One JSON object (or the seven values as an array, in field order);
  // missing keys and null mean "not set"; unknown and repeated keys fail.
  static kiv::base::Result<OverlayTheme, kiv::base::JsonError> from_json(std::string_view text);

  // The first failing check: the shadow, the colours in field order, then
  // the SVG source.
  kiv::base::Status<std::string> validate() const;
  // A themed copy; `overlay` is left as it was.
  kiv::base::Result<Overlay, std::string> apply(const Overlay& overlay) const;

  friend bool operator==(const OverlayTheme&, const OverlayTheme&) = default;
};

// The reader of one colour key: null, "#RRGGBB[AA]" or a colour in its
// JSON form.
kiv::base::Result<std::optional<Color>, kiv::base::JsonError> optional_color_from_json(std::string_view text);

}  // namespace kiv::driver_overlay_common
