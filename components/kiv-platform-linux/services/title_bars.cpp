#include "title_bars.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>

namespace kiv::platform::linux_x11 {

std::vector<LineBox> ink_groups(const GreyImage& image, const LineBox& line) {
  const int left = std::max(0, line.left);
  const int right = std::min(image.width, line.right);
  const int top = std::max(0, line.top);
  const int bottom = std::min(image.height, line.bottom);
  if (right <= left || bottom <= top) return {};
  std::vector<bool> ink(static_cast<std::size_t>(right - left), false);
  for (int y = top; y < bottom; ++y) {
    const std::uint8_t* row = image.pixels.data() + static_cast<std::size_t>(y) * image.width;
    std::array<int, 256> counts{};
    for (int x = left; x < right; ++x) ++counts[row[x]];
    const int ground = static_cast<int>(std::max_element(counts.begin(), counts.end()) - counts.begin());
    for (int x = left; x < right; ++x)
      if (std::abs(row[x] - ground) >= kInkContrast) ink[static_cast<std::size_t>(x - left)] = true;
  }
  const int gap = std::max(1, line.bottom - line.top);
  std::vector<LineBox> groups;
  int last = -1;  // the last ink column seen
  for (int x = left; x < right; ++x) {
    if (!ink[static_cast<std::size_t>(x - left)]) continue;
    if (groups.empty() || x - last > gap) groups.push_back(LineBox{x, line.top, x + 1, line.bottom});
    groups.back().right = x + 1;
    last = x;
  }
  return groups;
}

std::vector<LineBox> solid_strips(const GreyImage& layout) {
  const int width = layout.width;
  const int height = layout.height;
  std::vector<std::uint8_t> seen(layout.pixels.size(), 0);
  std::vector<std::size_t> stack;
  std::vector<LineBox> strips;
  const auto ink = [&](std::size_t i) { return layout.pixels[i] < 128; };
  for (std::size_t start = 0; start < layout.pixels.size(); ++start) {
    if (seen[start] || !ink(start)) continue;
    // One shape of ink (pixels joined across their sides): its box and size.
    LineBox box{width, height, 0, 0};
    long long pixels = 0;
    seen[start] = 1;
    stack.assign(1, start);
    while (!stack.empty()) {
      const std::size_t i = stack.back();
      stack.pop_back();
      const int x = static_cast<int>(i % static_cast<std::size_t>(width));
      const int y = static_cast<int>(i / static_cast<std::size_t>(width));
      box = LineBox{std::min(box.left, x), std::min(box.top, y), std::max(box.right, x + 1), std::max(box.bottom, y + 1)};
      ++pixels;
      const auto visit = [&](std::size_t next) {
        if (!seen[next] && ink(next)) {
          seen[next] = 1;
          stack.push_back(next);
        }
      };
      if (x > 0) visit(i - 1);
      if (x + 1 < width) visit(i + 1);
      if (y > 0) visit(i - static_cast<std::size_t>(width));
      if (y + 1 < height) visit(i + static_cast<std::size_t>(width));
    }
    const int h = box.bottom - box.top;
    const long long area = static_cast<long long>(box.right - box.left) * h;
    if (h >= kMinStripHeight && h <= kMaxStripHeight && 2 * (box.right - box.left) >= 3 * h && 4 * pixels >= 3 * area)
      strips.push_back(box);
  }
  return strips;
}

}  // namespace kiv::platform::linux_x11
