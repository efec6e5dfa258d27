#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "kiv/api_proto/records.hpp"

namespace kiv::api_proto {
namespace {

TEST(NormalizedRect, Validity) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    NormalizedRectValue rect;
    bool valid;
  } cases[] = {
      {{0.5, 0, 0.5, 1}, true},   {{0, 0, 1, 1}, true},      {{0.5, 0, 0.6, 1}, false}, {{0, 0, 0, 1}, false},
      {{-0.1, 0, 0.5, 0.5}, false}, {{0, 0, 1, 0}, false},   {{0, 0.5, 1, 0.6}, false}, {{0, 0, inf, 1}, false},
      {{nan, 0, 0.5, 0.5}, false}, {{0, 0, 0.5, nan}, false}, {{-0.0, 0, 1, 1}, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(normalized_rect_is_valid(c.rect), c.valid)
        << c.rect.x << " " << c.rect.y << " " << c.rect.width << " " << c.rect.height;
  }
}

TEST(NormalizedRect, PixelRectangleRoundsHalvesAwayFromZero) {
  EXPECT_EQ(pixel_rect({0.25, 0, 0.5, 1}, 101, 10), (PixelRect{25, 0, 51, 10}));  // 25.25, 50.5
  EXPECT_EQ(pixel_rect({0, 0, 1, 1}, 1920, 1080), (PixelRect{0, 0, 1920, 1080}));
  EXPECT_EQ(pixel_rect({0.5, 0.5, 0.5, 0.5}, 3, 3), (PixelRect{2, 2, 2, 2}));  // 1.5 each
}

TEST(RgbaFrame, ByteLengthWithoutOverflow) {
  EXPECT_EQ(rgba_byte_length(2, 3), 24u);
  EXPECT_EQ(rgba_byte_length(1920, 1080), 8294400u);
  EXPECT_EQ(rgba_byte_length(0, 5), 0u);
  EXPECT_EQ(rgba_byte_length(0xFFFFFFFFu, 0xFFFFFFFFu), std::nullopt);
  EXPECT_EQ(rgba_byte_length(0x80000000u, 0x80000000u), std::nullopt);
  EXPECT_EQ(rgb_byte_length(0x10000u, 0x10000u), 0x300000000u);
}

}  // namespace
}  // namespace kiv::api_proto
