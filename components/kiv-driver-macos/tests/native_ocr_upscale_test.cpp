// Enlarging an image before recognition: sizes, filtering, refusals.

#include <gtest/gtest.h>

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

TEST(OcrUpscale, RefusesEmptyImagesAndHugeResults) {
  EXPECT_FALSE(upscale(NativeImage{}, 2.0));
  EXPECT_FALSE(upscale(NativeImage{2, 2, {1, 2, 3}}, 2.0));  // bytes do not match the size
  EXPECT_FALSE(upscale(solid(2, 2, 0), 0.0));
  EXPECT_FALSE(upscale(solid(1, 1, 0), 10000.0));  // 10000 x 10000 is over the limit
}

}  // namespace
}  // namespace kiv::driver_macos::native
