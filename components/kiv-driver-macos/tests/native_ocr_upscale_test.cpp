// Enlarging an image before recognition: sizes, filtering, refusals.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "native/image_scaling.hpp"

namespace kiv::driver_macos::native {
namespace {

NativeImage solid(std::int64_t width, std::int64_t height, std::uint8_t value) {
  return NativeImage{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width * height * 4), value)};
}

TEST(OcrUpscale, RoundsTheNewSizeHalvesAwayFromZero) {
  struct Case {
    std::int64_t width, height;
    double factor;
    std::int64_t new_width, new_height;
  } const cases[] = {
      {400, 200, 2.0, 800, 400},
      {3, 3, 1.5, 5, 5},  // 4.5 rounds up
      {1, 1, 2.0, 2, 2},
      {5, 1, 0.5, 3, 1},  // 2.5 and 0.5 round up
  };
  for (const auto& c : cases) {
    auto enlarged = upscale(solid(c.width, c.height, 200), c.factor);
    ASSERT_TRUE(enlarged) << c.width << "x" << c.height << " * " << c.factor;
    EXPECT_EQ(enlarged->width, c.new_width);
    EXPECT_EQ(enlarged->height, c.new_height);
    EXPECT_EQ(enlarged->rgba, std::vector<std::uint8_t>(static_cast<std::size_t>(c.new_width * c.new_height * 4), 200));
  }
}

TEST(OcrUpscale, BlendsNeighboursAndKeepsTheEdges) {
  // One row: black then white. Doubled, the outer pixels keep their colour
  // and the inner two fall between them.
  NativeImage row{2, 1, {0, 0, 0, 255, 255, 255, 255, 255}};
  auto enlarged = upscale(row, 2.0);
  ASSERT_TRUE(enlarged);
  ASSERT_EQ(enlarged->width, 4);
  const auto red = [&](int x) { return enlarged->rgba[static_cast<std::size_t>(x) * 4]; };
  EXPECT_EQ(red(0), 0);
  EXPECT_EQ(red(3), 255);
  EXPECT_GT(red(1), 0);
  EXPECT_LT(red(1), red(2));
  EXPECT_LT(red(2), 255);
  EXPECT_EQ(enlarged->rgba[3], 255);  // alpha stays opaque
}

// Each pixel of the result blended from its four source neighbours, one at
// a time, in the same integer steps.
NativeImage blended_pixel_by_pixel(const NativeImage& image, std::int64_t width, std::int64_t height) {
  const auto source_of = [](std::int64_t i, std::int64_t size, std::int64_t source_size, std::int64_t* lower,
                            std::int64_t* upper) {
    const double step = static_cast<double>(source_size) / static_cast<double>(size);
    const double at = std::clamp((static_cast<double>(i) + 0.5) * step - 0.5, 0.0, static_cast<double>(source_size - 1));
    *lower = static_cast<std::int64_t>(std::floor(at));
    *upper = std::min(*lower + 1, source_size - 1);
    return static_cast<std::uint32_t>(std::lround((at - static_cast<double>(*lower)) * 256.0));
  };
  NativeImage out{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width * height * 4))};
  for (std::int64_t y = 0; y < height; ++y) {
    std::int64_t top = 0, bottom = 0;
    const std::uint32_t wy = source_of(y, height, image.height, &top, &bottom);
    for (std::int64_t x = 0; x < width; ++x) {
      std::int64_t left = 0, right = 0;
      const std::uint32_t wx = source_of(x, width, image.width, &left, &right);
      for (int c = 0; c < 4; ++c) {
        const auto at = [&](std::int64_t row, std::int64_t column) -> std::uint32_t {
          return image.rgba[static_cast<std::size_t>((row * image.width + column) * 4 + c)];
        };
        const std::uint32_t upper = at(top, left) * (256 - wx) + at(top, right) * wx;
        const std::uint32_t lower = at(bottom, left) * (256 - wx) + at(bottom, right) * wx;
        out.rgba[static_cast<std::size_t>((y * width + x) * 4 + c)] =
            static_cast<std::uint8_t>((upper * (256 - wy) + lower * wy + 32768) >> 16);
      }
    }
  }
  return out;
}

TEST(OcrUpscale, EveryPixelIsTheBlendOfItsFourNeighbours) {
  struct Case {
    std::int64_t width, height;
    double factor;
  } const cases[] = {{37, 23, 2.0}, {16, 9, 1.5}, {5, 7, 3.0}, {40, 30, 0.5}, {1, 6, 2.0}, {9, 1, 2.0}};
  std::mt19937 random(50);
  for (const auto& c : cases) {
    NativeImage image{c.width, c.height, std::vector<std::uint8_t>(static_cast<std::size_t>(c.width * c.height * 4))};
    for (auto& byte : image.rgba) byte = static_cast<std::uint8_t>(random());
    auto enlarged = upscale(image, c.factor);
    ASSERT_TRUE(enlarged) << c.width << "x" << c.height << " * " << c.factor;
    const NativeImage expected = blended_pixel_by_pixel(image, enlarged->width, enlarged->height);
    EXPECT_EQ(enlarged->rgba, expected.rgba) << c.width << "x" << c.height << " * " << c.factor;
  }
}

TEST(OcrUpscale, RefusesEmptyImagesAndHugeResults) {
  EXPECT_FALSE(upscale(NativeImage{}, 2.0));
  EXPECT_FALSE(upscale(NativeImage{2, 2, {1, 2, 3}}, 2.0));  // bytes do not match the size
  EXPECT_FALSE(upscale(solid(2, 2, 0), 0.0));
  EXPECT_FALSE(upscale(solid(1, 1, 0), 10000.0));  // 10000 x 10000 is over the limit
}

}  // namespace
}  // namespace kiv::driver_macos::native
