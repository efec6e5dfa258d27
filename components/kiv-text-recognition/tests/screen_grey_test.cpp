// A screen's grey composited over white: each pixel's luma with white
// showing through by one minus its alpha, rounded, whatever its colour and
// alpha and wherever it lies in a row (rows whose width is no multiple of
// the pixels worked on together).

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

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

}  // namespace
}  // namespace kiv::text_recognition
