// Which side of its ground a place's ink lies on: a dark bar one line high
// votes within its own rows wherever it lies, also far below the page's
// last edge, so its light text is ink and the page around it stays light.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "ground/ground_edges.hpp"
#include "ground/screen_grey.hpp"

namespace kiv::text_recognition {
namespace {

void fill(GreyImage& image, int left, int top, int right, int bottom, std::uint8_t level) {
  for (int y = top; y < bottom; ++y)
    for (int x = left; x < right; ++x) image.pixels[static_cast<std::size_t>(y) * image.width + x] = level;
}

std::vector<std::uint8_t> light_places_of(const GreyImage& image) {
  const GreyImage light = square_extreme(square_extreme(image, kInkSpan, true), kInkSpan, false);
  const GreyImage dark = square_extreme(square_extreme(image, kInkSpan, false), kInkSpan, true);
  std::vector<std::uint8_t> near_light(image.pixels.size());
  for (std::size_t i = 0; i < image.pixels.size(); ++i) {
    const int v = image.pixels[i];
    near_light[i] = light.pixels[i] - dark.pixels[i] < kInkContrast ? v >= kMidLevel
                                                                    : light.pixels[i] - v <= v - dark.pixels[i];
  }
  return light_places(image, near_light, light, dark, kInkSpan);
}

TEST(LightPlaces, ADarkBarVotesWithinItsRowsWhereverItLies) {
  constexpr int kWidth = 200;
  for (const int bar_top : {40, 330, 380}) {
    SCOPED_TRACE(bar_top);
    GreyImage page{kWidth, 400, std::vector<std::uint8_t>(kWidth * 400, 235)};
    fill(page, 0, bar_top, kWidth, bar_top + 12, 40);
    for (int x = 20; x < 180; x += 6) fill(page, x, bar_top + 2, x + 1, bar_top + 10, 230);  // its light text
    const std::vector<std::uint8_t> light = light_places_of(page);
    const auto at = [&](int x, int y) { return light[static_cast<std::size_t>(y) * kWidth + x]; };
    EXPECT_EQ(at(101, bar_top + 6), 0);
    EXPECT_EQ(at(100, bar_top + 5), 0);
    EXPECT_EQ(at(100, bar_top - 30 < 0 ? bar_top + 40 : bar_top - 30), 1);
  }
}

}  // namespace
}  // namespace kiv::text_recognition
