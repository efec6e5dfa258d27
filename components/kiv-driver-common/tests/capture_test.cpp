#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "kiv/driver_common/capture.hpp"

namespace kiv::driver_common {
namespace {

struct RawCase {
  std::uint32_t width;
  std::uint32_t height;
  std::size_t bytes;
  bool accepted;
};

TEST(RgbaImageFromRaw, NeedsFourBytesPerPixelAndDropsExtras) {
  const std::vector<RawCase> cases = {
      {100, 50, 20'000, true},  {100, 50, 19'999, false}, {100, 50, 20'004, true},
      {0, 0, 0, true},          {0, 7, 3, true},          {1, 1, 3, false},
  };
  for (const RawCase& c : cases) {
    auto image = RgbaImage::from_raw(c.width, c.height, std::vector<std::uint8_t>(c.bytes, 7));
    ASSERT_EQ(image.has_value(), c.accepted) << c.width << "x" << c.height << " " << c.bytes;
    if (image) {
      EXPECT_EQ(image->pixels.size(), std::size_t{c.width} * c.height * 4);
    }
  }
}

TEST(RgbaImageByteLength, IsWidthTimesHeightTimesFourUnlessItOverflows) {
  EXPECT_EQ(RgbaImage::byte_length(1920, 1080), std::size_t{1920 * 1080 * 4});
  EXPECT_EQ(RgbaImage::byte_length(65536, 65536), std::size_t{1} << 34);
  EXPECT_EQ(RgbaImage::byte_length(UINT32_MAX, UINT32_MAX), std::nullopt);
  EXPECT_EQ(RgbaImage::from_raw(UINT32_MAX, UINT32_MAX, {}), std::nullopt);
}

}  // namespace
}  // namespace kiv::driver_common
