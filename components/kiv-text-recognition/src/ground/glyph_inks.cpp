#include "ground/glyph_inks.hpp"

#include <algorithm>

namespace kiv::text_recognition {

std::vector<int> column_contrasts(const GreyImage& image, const LineBox& line, int left, int right, int ground,
                                  bool light_ink, int contrast) {
  std::vector<int> out(static_cast<std::size_t>(std::max(0, right - left)), contrast);
  const int top = std::max(0, line.top);
  const int bottom = std::min(image.height, line.bottom);
  std::vector<int> darkest(out.size(), 0);  // how far the column's ink lies from the ground
  for (int x = std::max(0, left); x < std::min(image.width, right); ++x) {
    int far = 0;
    for (int y = top; y < bottom; ++y) {
      const int level = image.pixels[static_cast<std::size_t>(y) * image.width + x];
      far = std::max(far, light_ink ? level - ground : ground - level);
    }
    darkest[static_cast<std::size_t>(x - left)] = far;
  }
  for (std::size_t x = 0; x < darkest.size();) {
    if (darkest[x] < kInkContrast) {
      ++x;
      continue;
    }
    std::size_t end = x;
    int own = 0;
    while (end < darkest.size() && darkest[end] >= kInkContrast) own = std::max(own, darkest[end++]);
    if (own >= kStrongContrast && own < kOwnInkShare * contrast) std::fill(out.begin() + x, out.begin() + end, own);
    x = end;
  }
  return out;
}

}  // namespace kiv::text_recognition
