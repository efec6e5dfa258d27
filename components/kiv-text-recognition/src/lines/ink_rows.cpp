#include "lines/ink_rows.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace kiv::text_recognition {

std::vector<LineBox> ink_rows(const GreyImage& ink, const LineBox& box) {
  const int left = std::clamp(box.left, 0, ink.width);
  const int right = std::clamp(box.right, left, ink.width);
  const auto inked_at = [&](int y, int x) { return ink.pixels[static_cast<std::size_t>(y) * ink.width + x] < 128; };
  std::vector<LineBox> bands;
  bool in_band = false;
  for (int y = std::max(0, box.top); y <= std::min(ink.height, box.bottom); ++y) {
    const bool any = y < std::min(ink.height, box.bottom) &&
                     std::any_of(ink.pixels.begin() + static_cast<std::ptrdiff_t>(y) * ink.width + left,
                                 ink.pixels.begin() + static_cast<std::ptrdiff_t>(y) * ink.width + right,
                                 [](std::uint8_t v) { return v < 128; });
    if (any && !in_band) bands.push_back(LineBox{right, y, left, y});
    if (!any && in_band) bands.back().bottom = y;
    in_band = any;
  }
  // Each band as wide as its ink, first; the low ones then widen the band
  // they join only upwards or downwards (an outline's edge above a title
  // is no part of its width).
  for (LineBox& band : bands) {
    for (int y = band.top; y < band.bottom; ++y) {
      for (int x = left; x < right; ++x) {
        if (!inked_at(y, x)) continue;
        band.left = std::min(band.left, x);
        band.right = std::max(band.right, x + 1);
      }
    }
  }
  int tallest = 0;
  for (const LineBox& band : bands) tallest = std::max(tallest, band.bottom - band.top);
  const int low = std::max(kMinLineHeight, tallest / kRowShareDivisor);
  for (std::size_t b = 0; b < bands.size(); ++b) {
    if (bands.size() < 2 || bands[b].bottom - bands[b].top >= low) continue;
    const std::size_t into = b + 1 < bands.size() ? b + 1 : b - 1;
    bands[into].top = std::min(bands[into].top, bands[b].top);
    bands[into].bottom = std::max(bands[into].bottom, bands[b].bottom);
    bands.erase(bands.begin() + static_cast<std::ptrdiff_t>(b--));
  }
  return bands;
}

}  // namespace kiv::text_recognition
