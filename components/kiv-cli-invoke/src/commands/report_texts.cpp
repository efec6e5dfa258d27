#include "commands/report_texts.hpp"

#include <cmath>
#include <cstdio>

#include "kiv/driver_common/text.hpp"

namespace kiv::cli_invoke::commands {

using kiv::driver_common::format_whole_ties_even;

std::string frame_text(const kiv::driver_common::Rect& rect) {
  return format_whole_ties_even(rect.origin.x) + "," + format_whole_ties_even(rect.origin.y) + " " +
         format_whole_ties_even(rect.size.width) + "x" + format_whole_ties_even(rect.size.height);
}

std::string centre_text(const kiv::driver_common::Rect& rect) {
  return format_whole_ties_even(rect.origin.x + rect.size.width / 2) + "," +
         format_whole_ties_even(rect.origin.y + rect.size.height / 2);
}

std::string three_decimals(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // printf rounds the exact binary value, ties to even.
  // The largest finite double takes 309 digits before the point.
  char text[320];
  std::snprintf(text, sizeof text, "%.3f", value);
  return text;
}

std::string pixel_size_text(std::uint32_t width, std::uint32_t height) {
  return std::to_string(width) + "x" + std::to_string(height);
}

}  // namespace kiv::cli_invoke::commands
