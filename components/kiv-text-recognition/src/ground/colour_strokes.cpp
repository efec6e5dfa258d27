#include "ground/colour_strokes.hpp"

#include <algorithm>
#include <utility>

namespace kiv::text_recognition {

namespace {

// Calls `at` with the index of each of nine points of the square of
// kColourStrokeSpan pixels around pixel (x, y): its middle, corners and
// the middles of its sides.
template <typename At>
void around_points(int width, int height, int x, int y, const At& at) {
  constexpr int kReach = kColourStrokeSpan / 2;
  for (int dy = -kReach; dy <= kReach; dy += kReach) {
    for (int dx = -kReach; dx <= kReach; dx += kReach) {
      const int px = std::clamp(x + dx, 0, width - 1);
      const int py = std::clamp(y + dy, 0, height - 1);
      at(static_cast<std::size_t>(py) * width + px);
    }
  }
}

// How far the paper of the places around pixel (x, y) varies over those
// points (their votes taken).
int paper_variation(const Grounds& grounds, int width, int height, int x, int y) {
  int low = 255, high = 0;
  around_points(width, height, x, y, [&](std::size_t i) {
    const int paper = grounds.votes.light()[i] ? grounds.light.pixels[i] : grounds.dark.pixels[i];
    low = std::min(low, paper);
    high = std::max(high, paper);
  });
  return high - low;
}

// The spread of the ground around each pixel of `filled` (see
// add_colour_strokes) from row `top` to `bottom` (exclusive), as rows of
// their own: the spread opened over kColourStrokeSpan pixels, with the rows
// it looks at around them.
GreyImage ground_spread(const GreyImage& filled, int top, int bottom) {
  const int from = std::max(0, top - kColourStrokeSpan);
  const int to = std::min(filled.height, bottom + kColourStrokeSpan);
  GreyImage band{filled.width, to - from, {}};
  band.pixels.assign(filled.pixels.begin() + static_cast<std::ptrdiff_t>(from) * filled.width,
                     filled.pixels.begin() + static_cast<std::ptrdiff_t>(to) * filled.width);
  GreyImage opened = square_extreme(square_extreme(band, kColourStrokeSpan, false), kColourStrokeSpan, true);
  opened.pixels.erase(opened.pixels.begin(), opened.pixels.begin() + static_cast<std::ptrdiff_t>(top - from) * filled.width);
  opened.pixels.resize(static_cast<std::size_t>(bottom - top) * filled.width);
  opened.height = bottom - top;
  return opened;
}

}  // namespace

void add_colour_strokes(GreyImage& ink, const GreyImage& grey, const GreyImage& spread, Grounds grounds) {
  // The spread with the picture's ink the most coloured; only the rows
  // holding a coloured pixel that is no ink yet are looked at.
  GreyImage filled = spread;
  std::vector<bool> coloured_row(static_cast<std::size_t>(grey.height), false);
  for (int y = 0; y < grey.height; ++y) {
    for (std::size_t i = static_cast<std::size_t>(y) * grey.width, end = i + grey.width; i < end; ++i) {
      if (ink.pixels[i] == 0) {
        filled.pixels[i] = 255;
      } else if (filled.pixels[i] >= kInkContrast) {
        coloured_row[static_cast<std::size_t>(y)] = true;
      }
    }
  }
  std::vector<std::uint8_t> wanted(grey.pixels.size(), 0);
  for (int top = 0; top < grey.height;) {
    if (!coloured_row[static_cast<std::size_t>(top)]) {
      ++top;
      continue;
    }
    // a band of coloured rows, those less than a span apart taken together
    int bottom = top + 1;
    for (int gap = 0; bottom < grey.height && gap < kColourStrokeSpan; ++bottom)
      gap = coloured_row[static_cast<std::size_t>(bottom)] ? 0 : gap + 1;
    const GreyImage ground = ground_spread(filled, top, bottom);
    std::vector<std::pair<int, int>> strokes;  // pixels whose paper's variation decides
    for (int y = top; y < bottom; ++y) {
      for (int x = 0; x < grey.width; ++x) {
        const std::size_t i = static_cast<std::size_t>(y) * grey.width + x;
        const int around = ground.pixels[static_cast<std::size_t>(y - top) * grey.width + x];
        if (ink.pixels[i] == 0 || spread.pixels[i] - around < kInkContrast || around >= kGreyGroundSpread) continue;
        const int v = grey.pixels[i];
        const int light = grounds.light.pixels[i];
        const int dark = grounds.dark.pixels[i];
        const bool ink_side = light - dark < kInkContrast ||
                              (grounds.votes.light()[i] ? light - v >= v - dark : v - dark >= light - v);
        if (ink_side) strokes.emplace_back(x, y);
      }
    }
    // the places around them are voted first
    const auto mark = [&](std::uint8_t value) {
      for (const auto& [x, y] : strokes)
        around_points(grey.width, grey.height, x, y, [&](std::size_t i) { wanted[i] = value; });
    };
    mark(1);
    grounds.votes.vote(wanted);
    mark(0);
    for (const auto& [x, y] : strokes)
      if (paper_variation(grounds, grey.width, grey.height, x, y) < kUniformGround)
        ink.pixels[static_cast<std::size_t>(y) * grey.width + x] = 0;
    top = bottom;
  }
}

}  // namespace kiv::text_recognition
