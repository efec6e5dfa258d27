#include <cmath>

#include "kiv/driver_overlay_common/style.hpp"

namespace kiv::driver_overlay_common {
namespace {

constexpr const char* kColorFormatError = "expected #RRGGBB or #RRGGBBAA";

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool channel_in_range(double value) { return std::isfinite(value) && value >= 0 && value <= 1; }

}  // namespace

kiv::base::Result<Color, std::string> Color::from_str(std::string_view text) {
  if (!text.empty() && text.front() == '#') text.remove_prefix(1);
  if (text.size() != 6 && text.size() != 8) return kiv::base::err(kColorFormatError);
  double channels[4] = {0, 0, 0, 1};
  for (std::size_t pair = 0; pair < text.size() / 2; ++pair) {
    int high = hex_value(text[2 * pair]);
    int low = hex_value(text[2 * pair + 1]);
    if (high < 0 || low < 0) return kiv::base::err(kColorFormatError);
    channels[pair] = (high * 16 + low) / 255.0;
  }
  return Color{channels[0], channels[1], channels[2], channels[3]};
}

bool Color::channels_in_range() const {
  return channel_in_range(red) && channel_in_range(green) && channel_in_range(blue) && channel_in_range(alpha);
}

kiv::base::Status<std::string> Shadow::validate() const {
  // `blur_radius < 0` is false for -0.0, which passes.
  if (!std::isfinite(blur_radius) || blur_radius < 0 || !std::isfinite(offset_x) || !std::isfinite(offset_y)) {
    return kiv::base::err("shadow requires finite offsets and a finite non-negative blur radius");
  }
  if (!color.channels_in_range()) return kiv::base::err("shadow color channels must be finite and between 0 and 1");
  return kiv::base::Ok{};
}

}  // namespace kiv::driver_overlay_common
