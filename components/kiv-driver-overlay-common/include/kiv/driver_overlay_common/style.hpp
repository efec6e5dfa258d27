#pragma once
// Colours, insets, strokes, shadows and the per-layer styles with their
// shared defaults.

#include <optional>
#include <string>
#include <string_view>

#include "kiv/base/result.hpp"

namespace kiv::driver_overlay_common {

// Channels are fractions from 0 to 1; alpha 1 is opaque.
struct Color {
  double red = 0;
  double green = 0;
  double blue = 0;
  double alpha = 1;

  // "#RRGGBB" or "#RRGGBBAA", the "#" optional; no trimming.
  static kiv::base::Result<Color, std::string> from_str(std::string_view text);
  // Every channel finite and within 0 to 1.
  bool channels_in_range() const;
  friend bool operator==(const Color&, const Color&) = default;
};

struct Insets {
  double top = 0;
  double right = 0;
  double bottom = 0;
  double left = 0;
  friend bool operator==(const Insets&, const Insets&) = default;
};

struct Stroke {
  Color color;
  double width = 0;
  friend bool operator==(const Stroke&, const Stroke&) = default;
};

inline constexpr Color kKivTeal{0, 0.608, 0.651, 1};

struct OutlineStyle {
  Stroke stroke{kKivTeal, 3};
  Insets padding{};
  double corner_radius = 8;
  friend bool operator==(const OutlineStyle&, const OutlineStyle&) = default;
};

// Cast by the cursor's silhouette, in logical display points.
struct Shadow {
  Color color;
  double blur_radius = 0;
  double offset_x = 0;
  double offset_y = 0;

  kiv::base::Status<std::string> validate() const;
  friend bool operator==(const Shadow&, const Shadow&) = default;
};

struct CursorStyle {
  Color label_foreground{1, 1, 1, 1};
  Color label_background = kKivTeal;
  Insets label_padding{3, 8, 3, 8};
  double label_corner_radius = 999;
  double sprite_size = 24;
  double label_gap = 6;
  std::optional<Shadow> shadow;
  friend bool operator==(const CursorStyle&, const CursorStyle&) = default;
};

struct StatusStyle {
  Color foreground{1, 1, 1, 1};
  Color background{0, 0.608, 0.651, 0.88};
  Insets padding{7, 12, 7, 12};
  double corner_radius = 9;
  friend bool operator==(const StatusStyle&, const StatusStyle&) = default;
};

}  // namespace kiv::driver_overlay_common
