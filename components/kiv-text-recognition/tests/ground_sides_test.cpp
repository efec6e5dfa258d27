// Where the black desktop's votes stop: at the side of a window's paper,
// past the line of its frame, and around its lit title bar.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "ground/ground_sides.hpp"
#include "ground/screen_grey.hpp"

namespace kiv::text_recognition {
namespace {

constexpr int kWidth = 240;
constexpr int kHeight = 160;

// The lightest (or darkest) level over the square of 2 * kInkSpan + 1
// pixels around each pixel, cut to the image.
GreyImage extreme(const GreyImage& in, bool larger) {
  const auto pick = [&](std::uint8_t a, std::uint8_t b) { return larger ? std::max(a, b) : std::min(a, b); };
  GreyImage across = in;
  GreyImage out = in;
  for (int y = 0; y < in.height; ++y)
    for (int x = 0; x < in.width; ++x)
      for (int k = std::max(0, x - kInkSpan); k <= std::min(in.width - 1, x + kInkSpan); ++k)
        across.pixels[y * in.width + x] = pick(across.pixels[y * in.width + x], in.pixels[y * in.width + k]);
  for (int y = 0; y < in.height; ++y)
    for (int x = 0; x < in.width; ++x)
      for (int k = std::max(0, y - kInkSpan); k <= std::min(in.height - 1, y + kInkSpan); ++k)
        out.pixels[y * in.width + x] = pick(out.pixels[y * in.width + x], across.pixels[k * in.width + x]);
  return out;
}

GroundReach reach_of(const GreyImage& image) {
  return ground_reach(extreme(extreme(image, true), false), extreme(extreme(image, false), true), kInkSpan);
}

void fill(GreyImage& image, int left, int top, int right, int bottom, std::uint8_t level) {
  for (int y = top; y < bottom; ++y)
    for (int x = left; x < right; ++x) image.pixels[y * image.width + x] = level;
}

// A window on the black desktop: a frame's line one pixel wide, a title
// bar of `title_rows` under a highlight row, its shade darkening from
// `shade` down, with light strokes of a title, and the window's light body
// below it with rows of dark glyphs from 3 pixels inside its sides.
constexpr int kLeft = 40, kTop = 30, kRight = 200, kBottom = 140;
GreyImage window_on_black(int title_rows, std::uint8_t shade) {
  GreyImage image{kWidth, kHeight, std::vector<std::uint8_t>(kWidth * kHeight, 0)};
  fill(image, kLeft, kTop, kRight, kBottom, 90);
  const int body = kTop + 1 + title_rows;
  fill(image, kLeft + 1, kTop + 1, kRight - 1, kTop + 2, 205);
  for (int y = kTop + 2; y < body; ++y)
    fill(image, kLeft + 1, y, kRight - 1, y + 1, static_cast<std::uint8_t>(shade - 3 * (y - kTop - 2) / 2));
  for (int x = 100; x < 150; x += 6) fill(image, x, kTop + 5, x + 2, body - 5, 255);
  fill(image, kLeft + 1, body, kRight - 1, kBottom - 1, 245);
  for (int top = body + 3; top + 10 < kBottom - 4; top += 17)
    for (int x = kLeft + 4; x + 5 < kRight - 4; x += 7) {
      fill(image, x, top, x + 1, top + 10, 0);
      fill(image, x + 4, top, x + 5, top + 10, 0);
    }
  return image;
}

TEST(GroundSides, AWindowsBodyAndItsLitTitleBarAreSidesOnTheBlackDesktop) {
  struct Case {
    std::string name;
    int title_rows;
    std::uint8_t shade;
  };
  const std::vector<Case> cases = {
      {"a title bar of 19 rows in a grey gradient (openbox's)", 19, 180},
      {"a title bar of 24 rows in a lighter one", 24, 190},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const GreyImage image = window_on_black(c.title_rows, c.shade);
    const GroundReach reach = reach_of(image);
    const auto at = [&](int x, int y) { return static_cast<std::size_t>(y * kWidth + x); };
    const int body = kTop + 1 + c.title_rows;
    // the body's sides stop the desktop's votes, past the frame's line
    const std::size_t in_body = at(kLeft + 4, (body + kBottom) / 2);
    EXPECT_EQ(reach.left[in_body], 3);
    EXPECT_EQ(reach.down[at((kLeft + kRight) / 2, kBottom - 5)], 3);
    // the title bar, lit past paper by its highlight and title, keeps the
    // desktop's votes out too: a focused title on the black desktop is read
    const std::size_t in_title = at(kLeft + 4, kTop + 8);
    EXPECT_LT(reach.left[in_title], kInkSpan);
    EXPECT_LT(reach.up[in_title], kInkSpan);
  }
}

// A terminal's row one line high on the bare black root: a white band
// 200 px wide and `rows` high. Its short sides meet its long top and foot
// at corners; a white square as small has no long side to meet, and a band
// a title bar's height keeps the root's votes (tesseract's layout of a
// title bar on the black root changes with the ink around it).
TEST(GroundSides, AShortSideMeetingALongOneAtACornerIsASide) {
  struct Case {
    std::string name;
    int right;
    int rows;
    bool side;
  };
  const std::vector<Case> cases = {
      {"a row 40 px high", 220, 40, true},
      {"a row 30 px high", 220, 30, true},
      {"a band 20 px high, a title bar's height", 220, 20, false},
      {"a square 40 px a side", 60, 40, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GreyImage image{kWidth, kHeight, std::vector<std::uint8_t>(kWidth * kHeight, 0)};
    fill(image, 20, 40, c.right, 40 + c.rows, 255);
    const GroundReach reach = reach_of(image);
    const std::size_t inside = static_cast<std::size_t>((40 + c.rows / 2) * kWidth + 22);
    EXPECT_EQ(reach.left[inside] == 2, c.side);
  }
}

}  // namespace
}  // namespace kiv::text_recognition
