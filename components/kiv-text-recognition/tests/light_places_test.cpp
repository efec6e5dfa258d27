// Which side of its ground a place's ink lies on: a dark bar one line high
// votes within its own rows wherever it lies, also far below the page's
// last edge, so its light text is ink and the page around it stays light;
// a vote taken at some pixels only, then at more, finds what the whole vote
// finds there.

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

struct Grounds {
  GreyImage light, dark;
  std::vector<std::uint8_t> near_light;
};

Grounds grounds_of(const GreyImage& image) {
  Grounds g{square_extreme(square_extreme(image, kInkSpan, true), kInkSpan, false),
            square_extreme(square_extreme(image, kInkSpan, false), kInkSpan, true), {}};
  g.near_light.resize(image.pixels.size());
  for (std::size_t i = 0; i < image.pixels.size(); ++i) {
    const int v = image.pixels[i];
    g.near_light[i] = g.light.pixels[i] - g.dark.pixels[i] < kInkContrast
                          ? v >= kMidLevel
                          : g.light.pixels[i] - v <= v - g.dark.pixels[i];
  }
  return g;
}

std::vector<std::uint8_t> light_places_of(const GreyImage& image) {
  const Grounds g = grounds_of(image);
  return light_places(image, g.near_light, g.light, g.dark, kInkSpan);
}

// A light page with dark bars of light text, one near the top and one
// far below it, and a light band between two bars.
GreyImage page_of_bars() {
  constexpr int kWidth = 200;
  GreyImage page{kWidth, 400, std::vector<std::uint8_t>(kWidth * 400, 235)};
  for (const int top : {20, 44, 330}) {
    fill(page, 0, top, kWidth, top + 12, 40);
    for (int x = 20; x < 180; x += 6) fill(page, x, top + 2, x + 1, top + 10, 230);
  }
  return page;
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

TEST(LightPlaces, AVoteTakenInPartsFindsWhatTheWholeVoteFinds) {
  const GreyImage page = page_of_bars();
  const Grounds g = grounds_of(page);
  const std::vector<std::uint8_t> whole = light_places(page, g.near_light, g.light, g.dark, kInkSpan);
  LightVotes votes(page, g.near_light, g.light, g.dark, kInkSpan);
  // first the pixels in the bars' rows and every seventh of the others,
  // then those of the lowest band of rows, then all
  std::vector<std::uint8_t> wanted(page.pixels.size(), 0);
  for (std::size_t i = 0; i < wanted.size(); ++i) {
    const auto y = static_cast<int>(i / page.width);
    wanted[i] = (y >= 20 && y < 56) || (y >= 330 && y < 342) || i % 7 == 0;
  }
  votes.vote(wanted);
  for (std::size_t i = 0; i < wanted.size(); ++i)
    ASSERT_EQ(votes.light()[i], wanted[i] ? whole[i] : 0) << "at " << i % page.width << "," << i / page.width;
  std::vector<std::uint8_t> lowest(page.pixels.size(), 0);
  std::fill(lowest.begin() + 390 * page.width, lowest.end(), 1);
  votes.vote(lowest);
  for (std::size_t i = 390 * page.width; i < wanted.size(); ++i) ASSERT_EQ(votes.light()[i], whole[i]);
  votes.vote(std::vector<std::uint8_t>(page.pixels.size(), 1));
  EXPECT_EQ(votes.light(), whole);
}

}  // namespace
}  // namespace kiv::text_recognition
