// A screen's grey composited over white: each pixel's luma with white
// showing through by one minus its alpha, rounded, whatever its colour and
// alpha and wherever it lies in a row (rows whose width is no multiple of
// the pixels worked on together).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "ground/grey_level.hpp"
#include "ground/screen_grey.hpp"

namespace kiv::text_recognition {
namespace {

std::uint8_t expected_grey(const std::uint8_t* p) {
  const unsigned white = 255u - p[3];
  const unsigned luma = (299u * (p[0] + white) + 587u * (p[1] + white) + 114u * (p[2] + white) + 500u) / 1000u;
  return static_cast<std::uint8_t>(luma > 255u ? 255u : luma);
}

TEST(ScreenGrey, EveryColourAndAlphaGreysAsItsRoundedLumaOverWhite) {
  // every level of each channel alone and of grey, at every alpha, then
  // random colours, in rows of an odd width
  std::vector<std::uint8_t> rgba;
  for (int alpha = 0; alpha < 256; ++alpha)
    for (int level = 0; level < 256; ++level)
      for (int channel = 0; channel < 4; ++channel) {
        std::uint8_t p[4] = {0, 0, 0, static_cast<std::uint8_t>(alpha)};
        for (int c = 0; c < 3; ++c)
          if (channel == 3 || channel == c) p[c] = static_cast<std::uint8_t>(level);
        rgba.insert(rgba.end(), p, p + 4);
      }
  std::mt19937 random(7);
  for (int i = 0; i < 200000; ++i) rgba.push_back(static_cast<std::uint8_t>(random()));
  constexpr int kWidth = 333;
  rgba.resize(rgba.size() / (4 * kWidth) * 4 * kWidth);
  const RgbaImage image{kWidth, static_cast<std::int64_t>(rgba.size() / (4 * kWidth)), rgba};
  const GreyImage grey = grey_over_white(image);
  ASSERT_EQ(grey.pixels.size(), rgba.size() / 4);
  for (std::size_t i = 0; i < grey.pixels.size(); ++i)
    ASSERT_EQ(grey.pixels[i], expected_grey(&rgba[4 * i])) << "pixel " << i;
}

TEST(ScreenGrey, TheLevelOfEverySumIsItsThousandthUpTo255) {
  // every weighted sum a pixel comes to, one word and eight at a time
  using Words = std::uint32_t __attribute__((vector_size(32)));
  constexpr std::uint32_t kLargestSum = 299u * 510 + 587u * 510 + 114u * 510 + 500;
  for (std::uint32_t sum = 0; sum <= kLargestSum; sum += 8) {
    Words sums;
    for (std::uint32_t k = 0; k < 8; ++k) sums[k] = std::min(sum + k, kLargestSum);
    Words levels = sums;
    to_grey_level(levels);
    for (std::uint32_t k = 0; k < 8; ++k) {
      const std::uint32_t exact = std::min(sums[k] / 1000u, 255u);
      std::uint32_t level = sums[k];
      to_grey_level(level);
      ASSERT_EQ(level, exact) << "sum " << sums[k];
      ASSERT_EQ(levels[k], exact) << "sum " << sums[k];
    }
  }
}

TEST(ScreenGrey, SmallAndEmptyImagesGreyEveryPixel) {
  // widths about the pixels worked on together, one row and a few, and
  // the extremes of alpha and of colour beyond it
  std::mt19937 random(11);
  const std::uint8_t extremes[] = {0, 1, 127, 128, 254, 255};
  for (const int width : {0, 1, 7, 8, 9, 15, 16, 17, 31, 33}) {
    for (const int height : {0, 1, 2, 3}) {
      SCOPED_TRACE(testing::Message() << width << "x" << height);
      std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * height * 4);
      for (auto& v : rgba) v = random() % 2 ? extremes[random() % 6] : static_cast<std::uint8_t>(random());
      const GreyImage grey = grey_over_white(RgbaImage{width, height, rgba});
      EXPECT_EQ(grey.width, width);
      EXPECT_EQ(grey.height, height);
      ASSERT_EQ(grey.pixels.size(), rgba.size() / 4);
      for (std::size_t i = 0; i < grey.pixels.size(); ++i)
        ASSERT_EQ(grey.pixels[i], expected_grey(&rgba[4 * i])) << "pixel " << i;
    }
  }
}

}  // namespace
}  // namespace kiv::text_recognition
