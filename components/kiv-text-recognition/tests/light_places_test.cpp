// Which side of its ground a place's ink lies on: a dark bar one line high
// votes within its own rows wherever it lies, also far below the page's
// last edge, so its light text is ink and the page around it stays light;
// a vote taken at some pixels only, then at more, finds what the whole vote
// finds there, on any picture however small, and so do the layout's ink
// and its coloured strokes.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "ground/colour_spread.hpp"
#include "ground/colour_strokes.hpp"
#include "ground/ground_edges.hpp"
#include "ground/screen_grey.hpp"

namespace kiv::text_recognition {
namespace {

void fill(GreyImage& image, int left, int top, int right, int bottom, std::uint8_t level) {
  for (int y = top; y < bottom; ++y)
    for (int x = left; x < right; ++x) image.pixels[static_cast<std::size_t>(y) * image.width + x] = level;
}

struct PictureGrounds {
  GreyImage light, dark;
  std::vector<std::uint8_t> near_light;
};

PictureGrounds grounds_of(const GreyImage& image) {
  PictureGrounds g{square_extreme(square_extreme(image, kInkSpan, true), kInkSpan, false),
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
  const PictureGrounds g = grounds_of(image);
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
  const PictureGrounds g = grounds_of(page);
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

// Random grounds (blocks of colour, some flat, some bars) with strokes of
// text one pixel wide on them, alpha 255.
RgbaImage random_screen(int width, int height, unsigned seed) {
  std::mt19937 random(seed);
  RgbaImage image{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 4, 255)};
  const auto paint = [&](int left, int top, int right, int bottom, const std::uint8_t* colour) {
    for (int y = std::max(0, top); y < std::min(height, bottom); ++y)
      for (int x = std::max(0, left); x < std::min(width, right); ++x)
        std::copy_n(colour, 3, image.rgba.data() + (static_cast<std::size_t>(y) * width + x) * 4);
  };
  const auto colour = [&](std::uint8_t* c) {
    const int grey = static_cast<int>(random() % 256);
    for (int k = 0; k < 3; ++k)
      c[k] = random() % 3 == 0 ? static_cast<std::uint8_t>(random()) : static_cast<std::uint8_t>(grey);
  };
  std::uint8_t c[3];
  colour(c);
  paint(0, 0, width, height, c);
  for (int block = 0; block < 6; ++block) {
    colour(c);
    const int left = static_cast<int>(random() % (width + 1)) - 4, top = static_cast<int>(random() % (height + 1)) - 4;
    paint(left, top, left + static_cast<int>(random() % (width + 8)), top + static_cast<int>(random() % 20 + 1), c);
  }
  for (int stroke = 0; stroke < width * height / 40 + 1; ++stroke) {
    colour(c);
    const int x = static_cast<int>(random() % width), y = static_cast<int>(random() % height);
    if (random() % 2)
      paint(x, y, x + 1, y + static_cast<int>(random() % 9 + 1), c);
    else
      paint(x, y, x + static_cast<int>(random() % 7 + 1), y + 1, c);
  }
  return image;
}

struct Size {
  int width, height;
};
// about a vector's bytes, one pixel high or wide, and past a band of rows
constexpr Size kSizes[] = {{1, 1}, {7, 1}, {1, 9}, {8, 8}, {17, 3}, {16, 17}, {40, 33}, {150, 140}, {90, 260}};

// Random screens of those sizes, then dark bars with light text whose
// edges lie on the picture's first and last rows and columns.
std::vector<RgbaImage> screens(unsigned seed) {
  std::vector<RgbaImage> all;
  for (const Size size : kSizes) all.push_back(random_screen(size.width, size.height, seed++));
  for (const Size size : {Size{120, 40}, Size{90, 140}}) {
    RgbaImage image{size.width, size.height,
                    std::vector<std::uint8_t>(static_cast<std::size_t>(size.width) * size.height * 4, 235)};
    const auto paint = [&](int left, int top, int right, int bottom, std::uint8_t level) {
      for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x)
          std::fill_n(image.rgba.data() + (static_cast<std::size_t>(y) * size.width + x) * 4, 3, level);
    };
    paint(0, 0, size.width, 12, 40);  // from the first row
    paint(0, size.height - 12, size.width, size.height, 40);  // to the last
    paint(0, 0, 10, size.height, 60);  // the first column
    paint(size.width - 10, 0, size.width, size.height, 60);  // the last
    for (int x = 12; x < size.width - 12; x += 5) {
      paint(x, 2, x + 1, 10, 230);
      paint(x, size.height - 10, x + 1, size.height - 2, 230);
    }
    for (int y = 2; y < size.height - 2; y += 4) {
      paint(0, y, 3, y + 1, 220);
      paint(size.width - 1, y, size.width, y + 1, 220);
    }
    all.push_back(std::move(image));
  }
  return all;
}

// Where the two grounds lie kInkContrast apart: the pixels the layout
// votes first.
std::vector<std::uint8_t> apart(const PictureGrounds& g) {
  std::vector<std::uint8_t> wanted(g.light.pixels.size());
  for (std::size_t i = 0; i < wanted.size(); ++i) wanted[i] = g.light.pixels[i] - g.dark.pixels[i] >= kInkContrast;
  return wanted;
}

TEST(LightPlaces, AVoteAtSomePixelsOfAnyPictureFindsWhatTheWholeVoteFinds) {
  unsigned seed = 1;
  for (const RgbaImage& screen : screens(1)) {
    SCOPED_TRACE(testing::Message() << screen.width << "x" << screen.height);
    const GreyImage grey = grey_over_white(screen);
    const PictureGrounds g = grounds_of(grey);
    const std::vector<std::uint8_t> whole = light_places(grey, g.near_light, g.light, g.dark, kInkSpan);
    LightVotes votes(grey, g.near_light, g.light, g.dark, kInkSpan);
    std::mt19937 random(seed++);
    std::vector<std::uint8_t> wanted = apart(g);
    for (auto& w : wanted) w = w || random() % 5 == 0;
    votes.vote(wanted);
    for (std::size_t i = 0; i < wanted.size(); ++i)
      ASSERT_EQ(votes.light()[i], wanted[i] ? whole[i] : 0) << "at " << i % grey.width << "," << i / grey.width;
  }
}

TEST(LightPlaces, TheLayoutsInkIsWhatTheWholeVoteMakesIt) {
  // the layout before its rules go, against each pixel's contrast with the
  // ground the whole vote finds its paper
  for (const RgbaImage& screen : screens(50)) {
    SCOPED_TRACE(testing::Message() << screen.width << "x" << screen.height);
    const GreyImage grey = grey_over_white(screen);
    const PictureGrounds g = grounds_of(grey);
    const std::vector<std::uint8_t> whole = light_places(grey, g.near_light, g.light, g.dark, kInkSpan);
    std::vector<std::uint8_t> ink(grey.pixels.size());
    for (std::size_t i = 0; i < ink.size(); ++i) {
      const int v = grey.pixels[i];
      const int contrast = whole[i] ? g.light.pixels[i] - v : v - g.dark.pixels[i];
      ink[i] = contrast >= kInkContrast ? 0 : 255;
    }
    GreyImage with_rules;
    const GreyImage layout = layout_grey(grey, &with_rules);
    EXPECT_EQ(layout.width, grey.width);
    EXPECT_EQ(layout.height, grey.height);
    EXPECT_EQ(with_rules.pixels, ink);
  }
}

TEST(LightPlaces, ColourStrokesAreFoundAsWithTheWholeVote) {
  for (const RgbaImage& screen : screens(100)) {
    SCOPED_TRACE(testing::Message() << screen.width << "x" << screen.height);
    const GreyImage grey = grey_over_white(screen);
    const GreyImage spread = colour_spread(screen);
    const PictureGrounds g = grounds_of(grey);
    const GreyImage blank{grey.width, grey.height, std::vector<std::uint8_t>(grey.pixels.size(), 255)};
    LightVotes whole(grey, g.near_light, g.light, g.dark, kInkSpan);
    whole.vote(std::vector<std::uint8_t>(grey.pixels.size(), 1));
    GreyImage expected = blank;
    add_colour_strokes(expected, grey, spread, {g.light, g.dark, whole});
    LightVotes parts(grey, g.near_light, g.light, g.dark, kInkSpan);
    parts.vote(apart(g));
    GreyImage ink = blank;
    add_colour_strokes(ink, grey, spread, {g.light, g.dark, parts});
    EXPECT_EQ(ink.pixels, expected.pixels);
  }
}

TEST(LightPlaces, TheLayoutOfAnEmptyPictureIsEmpty) {
  for (const Size size : {Size{0, 0}, Size{0, 5}, Size{5, 0}}) {
    const GreyImage empty{size.width, size.height, {}};
    GreyImage with_rules;
    EXPECT_TRUE(layout_grey(empty, &with_rules).pixels.empty());
    EXPECT_TRUE(with_rules.pixels.empty());
    const RgbaImage colours{size.width, size.height, {}};
    const LayoutPicture picture = layout_picture(empty, &colours);
    EXPECT_TRUE(picture.grey.pixels.empty());
  }
}

}  // namespace
}  // namespace kiv::text_recognition
