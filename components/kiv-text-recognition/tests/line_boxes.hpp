// Line boxes in the drawn-image tests: printed for comparison, and filled
// into a grey picture; pictures drawn as text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "lines/tesseract_lines.hpp"

namespace kiv::text_recognition::test_boxes {

inline std::string text(const LineBox& b) {
  return "[" + std::to_string(b.left) + "," + std::to_string(b.top) + "," + std::to_string(b.right) + "," +
         std::to_string(b.bottom) + "]";
}

inline std::string text(const std::vector<LineBox>& boxes) {
  std::string out;
  for (const LineBox& b : boxes) out += text(b);
  return out;
}

// A picture drawn as text, one string a row: '.' paper (255), '#' ink or a
// black desktop (0), '+' a window's grey edge (89), '-' an edge's blurred
// side (170).
inline GreyImage drawn(const std::vector<std::string>& rows) {
  const int width = static_cast<int>(rows.front().size());
  GreyImage image{width, static_cast<int>(rows.size()), {}};
  for (const std::string& row : rows) {
    for (char c : row) image.pixels.push_back(c == '#' ? 0 : c == '+' ? 89 : c == '-' ? 170 : 255);
  }
  return image;
}

inline void fill(GreyImage& image, const LineBox& b, std::uint8_t level) {
  for (int y = b.top; y < b.bottom; ++y)
    for (int x = b.left; x < b.right; ++x) image.pixels[static_cast<std::size_t>(y) * image.width + x] = level;
}

}  // namespace kiv::text_recognition::test_boxes
