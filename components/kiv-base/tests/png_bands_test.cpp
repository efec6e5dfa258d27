#include <gtest/gtest.h>
#include <png.h>

#include <pthread.h>
#include <sys/resource.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "kiv/base/bgrx_pixels.hpp"
#include "kiv/base/png_bands.hpp"

namespace kiv::base {
namespace {

std::vector<std::uint8_t> decode(const std::vector<std::uint8_t>& bytes, std::uint32_t& width, std::uint32_t& height) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return {};
  image.format = PNG_FORMAT_RGBA;
  std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return {};
  width = image.width;
  height = image.height;
  return pixels;
}

// Noise in the upper half, flat below, so both ways of matching are used.
std::vector<std::uint8_t> picture(std::uint32_t width, std::uint32_t height, std::uint32_t seed) {
  std::vector<std::uint8_t> rgba(std::size_t{width} * height * 4, 0x5a);
  std::uint32_t state = seed;
  for (std::size_t i = 0; i < rgba.size() / 2; ++i) {
    state = state * 1103515245u + 12345u;
    rgba[i] = static_cast<std::uint8_t>(state >> 16);
  }
  for (std::size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
  return rgba;
}

// The same pixels the way the X server lays them out: blue first, a byte
// that is not alpha, and `pad` bytes after each row.
std::vector<std::uint8_t> as_bgrx(const std::vector<std::uint8_t>& rgba, std::uint32_t width, std::uint32_t height,
                                  std::size_t pad) {
  const std::size_t stride = std::size_t{width} * 4 + pad;
  std::vector<std::uint8_t> out(stride * height, 0xee);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      const std::uint8_t* p = &rgba[(std::size_t{y} * width + x) * 4];
      std::uint8_t* q = &out[y * stride + std::size_t{x} * 4];
      q[0] = p[2];
      q[1] = p[1];
      q[2] = p[0];
      q[3] = static_cast<std::uint8_t>(x * 7 + y);  // ignored
    }
  }
  return out;
}

TEST(BgrxPixels, BecomeOpaqueRgbaOrKeepTheirAlpha) {
  // Seven pixels: one vector register's worth and three left over.
  std::vector<std::uint8_t> bgrx;
  for (int i = 0; i < 7; ++i) bgrx.insert(bgrx.end(), {std::uint8_t(i), std::uint8_t(10 + i), std::uint8_t(20 + i), 9});
  std::vector<std::uint8_t> rgba(bgrx.size());
  bgrx_to_rgba(bgrx.data(), rgba.data(), 7, false);
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(rgba[i * 4 + 0], 20 + i);
    EXPECT_EQ(rgba[i * 4 + 1], 10 + i);
    EXPECT_EQ(rgba[i * 4 + 2], i);
    EXPECT_EQ(rgba[i * 4 + 3], 255);
  }
  bgrx_to_rgba(bgrx.data(), rgba.data(), 7, true);
  for (int i = 0; i < 7; ++i) EXPECT_EQ(rgba[i * 4 + 3], 9);
}

// Rows fed a few at a time, in pieces that cross the groups of rows and
// the bands' edges, from RGBA and from padded BGRX: the file is the one the
// whole image gives, and it decodes to the pixels.
TEST(PngBands, RowsInAnyPiecesGiveTheSameFile) {
  struct Case {
    std::uint32_t width, height;
    std::size_t cores;
  };
  for (const Case c : {Case{1, 1, 8}, Case{1, 333, 8}, Case{3001, 1, 8}, Case{7, 5, 1}, Case{701, 797, 8},
                       Case{701, 797, 3}, Case{1920, 1080, 8}}) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " on " + std::to_string(c.cores));
    const auto rgba = picture(c.width, c.height, c.width * 31 + c.height);
    auto whole = encode_png(c.width, c.height, rgba.data(), std::size_t{c.width} * 4, PixelOrder::rgba, c.cores);
    ASSERT_TRUE(whole.ok()) << whole.error();
    std::uint32_t width = 0, height = 0;
    EXPECT_TRUE(decode(*whole, width, height) == rgba);
    EXPECT_EQ(width, c.width);
    EXPECT_EQ(height, c.height);

    const std::size_t pad = 12;
    const auto bgrx = as_bgrx(rgba, c.width, c.height, pad);
    const std::size_t stride = std::size_t{c.width} * 4 + pad;
    auto planned = PngBands::plan(c.width, c.height, c.cores);
    ASSERT_TRUE(planned.ok());
    // Pieces of 1, 2, ... 17 rows, band after band in reverse order.
    for (std::size_t band = planned->band_count(); band-- > 0;) {
      std::uint32_t row = planned->first_row(band);
      for (std::uint32_t piece = 1; row < planned->end_row(band); piece = piece % 17 + 1) {
        const std::uint32_t rows = std::min(piece, planned->end_row(band) - row);
        planned->add_rows(band, bgrx.data() + row * stride, stride, rows, PixelOrder::bgrx);
        row += rows;
      }
    }
    auto pieces = planned->finish();
    ASSERT_TRUE(pieces.ok()) << pieces.error();
    EXPECT_TRUE(*pieces == *whole);
  }
}

// A flat image: every band's rows filter to zeros and compress to almost
// nothing; the file still decodes, and stays small.
TEST(PngBands, FlatBandsCompressToAlmostNothing) {
  const std::uint32_t width = 1920, height = 1080;
  std::vector<std::uint8_t> rgba(std::size_t{width} * height * 4, 0x80);
  auto png = encode_png(width, height, rgba.data(), std::size_t{width} * 4, PixelOrder::rgba, 8);
  ASSERT_TRUE(png.ok()) << png.error();
  EXPECT_LT(png->size(), 40'000u);
  std::uint32_t w = 0, h = 0;
  EXPECT_TRUE(decode(*png, w, h) == rgba);
}

TEST(PngBands, RefusesEmptyImagesAndMissingRows) {
  EXPECT_EQ(PngBands::plan(0, 5, 4).error(), "a PNG image needs at least one pixel");
  EXPECT_EQ(PngBands::plan(5, 0, 4).error(), "a PNG image needs at least one pixel");
  EXPECT_EQ(PngBands::plan(0x80000000u, 1, 4).error(), "image is too large for PNG");
  const std::uint32_t width = 800, height = 900;
  const auto rgba = picture(width, height, 5);
  auto planned = PngBands::plan(width, height, 4);
  ASSERT_TRUE(planned.ok());
  ASSERT_GT(planned->band_count(), 1u);
  // Every band but the last gets its rows; the last one gets one row short.
  for (std::size_t band = 0; band < planned->band_count(); ++band) {
    std::uint32_t rows = planned->end_row(band) - planned->first_row(band);
    if (band + 1 == planned->band_count()) --rows;
    planned->add_rows(band, rgba.data() + std::size_t{planned->first_row(band)} * width * 4, std::size_t{width} * 4,
                      rows, PixelOrder::rgba);
  }
  EXPECT_EQ(planned->finish().error(), "rows are missing from the image");
}

}  // namespace
}  // namespace kiv::base

namespace kiv::base {
namespace {

std::size_t address_space_used() {
  std::ifstream in("/proc/self/status");
  std::string key;
  while (in >> key) {
    std::size_t kilobytes = 0;
    if (key == "VmSize:" && in >> kilobytes) return kilobytes * 1024;
    in.ignore(1 << 20, '\n');
  }
  return 0;
}

// Encodes `rgba` on `helpers` + 1 threads under an address-space limit
// that starts the helpers but leaves no room for the bands' buffers; exits
// 0 when the image fails saying memory ran out.
[[noreturn]] void encode_short_of_memory(const std::vector<std::uint8_t>& rgba, std::uint32_t width,
                                         std::uint32_t height, std::size_t helpers) {
  pthread_attr_t defaults;
  std::size_t stack = std::size_t{8} << 20;
  if (pthread_getattr_default_np(&defaults) == 0) {
    pthread_attr_getstacksize(&defaults, &stack);
    pthread_attr_destroy(&defaults);
  }
  const rlim_t limit = address_space_used() + helpers * (stack + (std::size_t{64} << 10)) + (std::size_t{2} << 20);
  const rlimit tight{limit, limit};
  if (setrlimit(RLIMIT_AS, &tight) != 0) std::_Exit(3);
  auto png = encode_png(width, height, rgba.data(), std::size_t{width} * 4, PixelOrder::rgba, helpers + 1);
  std::_Exit(!png.ok() && png.error() == "ran out of memory compressing the image" ? 0 : 2);
}

// Nothing is thrown on a helper thread, which would end the process.
TEST(PngBandsDeathTest, BandsShortOfMemoryFailTheImageNotTheProcess) {
  const std::uint32_t width = 2048, height = 2048;
  const auto rgba = picture(width, height, 9);
  EXPECT_EXIT(encode_short_of_memory(rgba, width, height, 3), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace kiv::base
