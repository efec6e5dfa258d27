#include "lines/likely_lines.hpp"

#include <algorithm>
#include <cstdint>

namespace kiv::text_recognition {

std::size_t likely_lines(const GreyImage& layout) {
  std::size_t ink_rows = 0;
  for (int y = 0; y < layout.height; ++y) {
    const std::uint8_t* row = layout.pixels.data() + static_cast<std::size_t>(y) * layout.width;
    ink_rows += std::any_of(row, row + layout.width, [](std::uint8_t level) { return level == 0; }) ? 1 : 0;
  }
  return ink_rows / kInkRowsPerLine;
}

}  // namespace kiv::text_recognition
