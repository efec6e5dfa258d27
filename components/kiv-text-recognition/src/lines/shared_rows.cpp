#include "lines/shared_rows.hpp"

#include <algorithm>

namespace kiv::text_recognition {

std::vector<LineBox> without_rows_of_lines_above(std::vector<LineBox> lines, int least_height) {
  const std::vector<LineBox> found = lines;
  for (LineBox& b : lines) {
    for (const LineBox& a : found) {
      if (a.top >= b.top || a.bottom <= b.top) continue;
      const int across = std::min(a.right, b.right) - std::max(a.left, b.left);
      const int shared = a.bottom - b.top;
      if (2 * across < std::min(a.right - a.left, b.right - b.left) || 2 * shared >= b.bottom - b.top ||
          b.bottom - a.bottom < least_height)
        continue;
      b.top = std::max(b.top, a.bottom);
    }
  }
  return lines;
}

}  // namespace kiv::text_recognition
