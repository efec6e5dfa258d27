// The running extreme along rows and columns picks, at every sample, the
// extreme of the samples within its span, whatever the span and size
// (narrower or lower than the span, widths that are no multiple of a
// vector's bytes), against picking each window sample by sample.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "ground/running_extreme.hpp"

namespace kiv::text_recognition {
namespace {

GreyImage noise(int width, int height, unsigned seed) {
  std::mt19937 random(seed);
  GreyImage image{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height)};
  // flat runs beside noise, as a screen's grounds lie beside its glyphs
  for (auto& v : image.pixels) v = random() % 3 == 0 ? static_cast<std::uint8_t>(random()) : std::uint8_t{200};
  return image;
}

GreyImage sample_by_sample(const GreyImage& in, int span, bool larger, bool along_rows) {
  const int radius = span / 2;
  GreyImage out{in.width, in.height, std::vector<std::uint8_t>(in.pixels.size())};
  for (int y = 0; y < in.height; ++y) {
    for (int x = 0; x < in.width; ++x) {
      int best = larger ? 0 : 255;
      for (int d = -radius; d <= radius; ++d) {
        const int sx = along_rows ? x + d : x;
        const int sy = along_rows ? y : y + d;
        if (sx < 0 || sy < 0 || sx >= in.width || sy >= in.height) continue;
        const int v = in.pixels[static_cast<std::size_t>(sy) * in.width + sx];
        best = larger ? std::max(best, v) : std::min(best, v);
      }
      out.pixels[static_cast<std::size_t>(y) * in.width + x] = static_cast<std::uint8_t>(best);
    }
  }
  return out;
}

TEST(RunningExtreme, PicksTheExtremeOfEveryWindow) {
  struct Case {
    int width, height, span;
  };
  const Case cases[] = {{40, 30, 15}, {37, 19, 15}, {5, 3, 15}, {1, 1, 15},   {33, 17, 1},
                        {33, 17, 2},  {33, 17, 3},  {50, 9, 16}, {300, 140, 9}, {17, 260, 31}};
  unsigned seed = 1;
  for (const Case& c : cases) {
    const GreyImage in = noise(c.width, c.height, seed++);
    for (const bool larger : {true, false}) {
      for (const bool along_rows : {true, false}) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " span " << c.span << (larger ? " max" : " min")
                                        << (along_rows ? " rows" : " columns"));
        const GreyImage fast = running_extreme(in, c.span, larger, along_rows);
        EXPECT_EQ(fast.width, in.width);
        EXPECT_EQ(fast.height, in.height);
        EXPECT_EQ(fast.pixels, sample_by_sample(in, c.span, larger, along_rows).pixels);
      }
    }
  }
}

TEST(RunningExtreme, NarrowLowAndEmptyImagesAtEverySpan) {
  // widths and heights about a vector's bytes, one sample high or wide,
  // spans odd and even and longer than the image
  unsigned seed = 100;
  for (const int width : {0, 1, 7, 8, 9, 15, 16, 17, 33}) {
    for (const int height : {0, 1, 2, 16, 17}) {
      for (const int span : {-1, 0, 1, 2, 3, 4, 7, 15, 16, 17, 32, 45}) {
        const GreyImage in = noise(width, height, seed++);
        for (const bool larger : {true, false}) {
          for (const bool along_rows : {true, false}) {
            SCOPED_TRACE(testing::Message() << width << "x" << height << " span " << span
                                            << (larger ? " max" : " min") << (along_rows ? " rows" : " columns"));
            const GreyImage fast = running_extreme(in, span, larger, along_rows);
            ASSERT_EQ(fast.width, in.width);
            ASSERT_EQ(fast.height, in.height);
            ASSERT_EQ(fast.pixels, sample_by_sample(in, span, larger, along_rows).pixels);
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace kiv::text_recognition
