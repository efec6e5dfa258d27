#include "ground_edges.hpp"

#include <algorithm>

namespace kiv::platform::linux_x11 {

namespace {

// How a row steps from the row above it: into darker rows or lighter.
enum Step : std::uint8_t { kNoEdge = 0, kDarker = 1, kLighter = 2 };

// Marks in `edges` (the steps of row `y` from the row above) the runs of
// one way at least kRuleLength long, gaps of kEdgeGap bridged.
void mark_edges(const GreyImage& image, int y, std::uint8_t* edges) {
  const std::uint8_t* above = image.pixels.data() + static_cast<std::size_t>(y - 1) * image.width;
  const std::uint8_t* row = above + image.width;
  int start = -1;
  int last = -1;  // the run's last step
  int steps = 0;  // the run's steps
  Step way = kNoEdge;
  const auto close = [&]() {
    const int length = last + 1 - start;
    if (start >= 0 && length >= kRuleLength && kEdgeCover * steps >= (kEdgeCover - 1) * length)
      std::fill(edges + start, edges + last + 1, way);
    start = -1;
    steps = 0;
  };
  for (int x = 0; x < image.width; ++x) {
    const int difference = row[x] - above[x];
    const Step step = difference <= -kInkContrast ? kDarker : difference >= kInkContrast ? kLighter : kNoEdge;
    if (step == kNoEdge) continue;
    if (start >= 0 && (step != way || x - last - 1 > kEdgeGap)) close();
    if (start < 0) {
      start = x;
      way = step;
    }
    last = x;
    ++steps;
  }
  close();
}

// Rows the vote is summed over at a time, beside the square's reach
// above and below them.
constexpr int kBandRows = 128;

}  // namespace

std::vector<std::uint8_t> light_places(const GreyImage& image, const std::vector<std::uint8_t>& near_light, int radius) {
  const int width = image.width;
  const int height = image.height;
  const auto w = static_cast<std::size_t>(width);
  const auto at = [&](int x, int y) { return static_cast<std::size_t>(y) * w + static_cast<std::size_t>(x); };
  // edges[at(x, y)]: how row y steps from row y - 1 at x, along an edge
  std::vector<std::uint8_t> edges(image.pixels.size(), kNoEdge);
  for (int y = 1; y < height; ++y) mark_edges(image, y, edges.data() + at(0, y));
  // Per pixel, the rows of the dark bar it lies in (as distances up and
  // down), or none.
  std::vector<std::uint8_t> up(image.pixels.size(), 0), down(image.pixels.size(), 0);
  std::vector<int> edge_row(w, -1);  // the last edge into darker rows above, per column
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const Step step = static_cast<Step>(edges[at(x, y)]);
      int& top = edge_row[static_cast<std::size_t>(x)];
      if (step == kDarker) top = y;
      if (step == kLighter) top = -1;
      up[at(x, y)] = static_cast<std::uint8_t>(top >= 0 && y - top <= radius ? y - top + 1 : 0);
    }
  }
  std::fill(edge_row.begin(), edge_row.end(), -1);  // the next edge into lighter rows below
  for (int y = height - 1; y >= 0; --y) {
    for (int x = 0; x < width; ++x) {
      int& bottom = edge_row[static_cast<std::size_t>(x)];
      std::uint8_t& reach_up = up[at(x, y)];
      if (reach_up && bottom >= 0 && bottom - 1 - y <= radius && (reach_up - 1) + (bottom - y) >= kMinBarRows) {
        down[at(x, y)] = static_cast<std::uint8_t>(bottom - y);
      } else {
        reach_up = 0;
      }
      const Step step = static_cast<Step>(edges[at(x, y)]);
      if (step == kLighter) bottom = y;
      if (step == kDarker) bottom = -1;
    }
  }
  std::vector<std::uint8_t> light(image.pixels.size());
  // Sums of near_light from the band's first row and the image's first
  // column, (width + 1) columns a row.
  std::vector<std::uint32_t> sums;
  for (int band = 0; band < height; band += kBandRows) {
    const int band_end = std::min(height, band + kBandRows);
    const int from = std::max(0, band - radius);
    const int to = std::min(height, band_end + radius);
    sums.assign(static_cast<std::size_t>(to - from + 1) * (w + 1), 0);
    const auto sum_at = [&](int x, int y) -> std::uint32_t& {
      return sums[static_cast<std::size_t>(y - from) * (w + 1) + static_cast<std::size_t>(x)];
    };
    for (int y = from; y < to; ++y) {
      std::uint32_t row = 0;
      for (int x = 0; x < width; ++x) {
        row += near_light[at(x, y)] ? 1 : 0;
        sum_at(x + 1, y + 1) = sum_at(x + 1, y) + row;
      }
    }
    for (int y = band; y < band_end; ++y) {
      for (int x = 0; x < width; ++x) {
        const std::size_t i = at(x, y);
        const bool in_bar = up[i] != 0;
        const int x0 = std::max(0, x - radius);
        const int x1 = std::min(width, x + radius + 1);
        const int y0 = in_bar ? y - (up[i] - 1) : std::max(0, y - radius);
        const int y1 = in_bar ? y + down[i] : std::min(height, y + radius + 1);
        const std::uint32_t ones = sum_at(x1, y1) - sum_at(x0, y1) - sum_at(x1, y0) + sum_at(x0, y0);
        const auto count = static_cast<std::uint32_t>((x1 - x0) * (y1 - y0));
        light[i] = 255 * ones >= 128 * count ? 1 : 0;
      }
    }
  }
  return light;
}

}  // namespace kiv::platform::linux_x11
