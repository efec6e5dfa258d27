// Image helpers: RGBA bytes to image and back, PNG loading, the integral
// crop rectangle, its text and the crop itself.

#include <gtest/gtest.h>

#include <fstream>

#include "native/image.hpp"
#include "native_png_fixtures.hpp"

namespace kiv::driver_macos::native {
namespace {

using image_fixtures::Canvas;
using image_fixtures::FixtureDirectory;

std::vector<std::uint8_t> patternBytes(std::size_t count) {
  std::vector<std::uint8_t> bytes(count);
  for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>(i * 37 + 11);
  return bytes;
}

struct FromBytesCase {
  const char* name;
  std::int64_t width;
  std::int64_t height;
  std::size_t byte_count;
  bool gives_image;
};

void PrintTo(const FromBytesCase& c, std::ostream* os) { *os << c.name; }

class ImageFromRgbaBytes : public ::testing::TestWithParam<FromBytesCase> {};

TEST_P(ImageFromRgbaBytes, NeedsAPositiveSizeAndExactlyFourBytesPerPixel) {
  const auto& c = GetParam();
  const auto bytes = patternBytes(c.byte_count);
  auto image = nativeImageFromRgbaBytes(c.width, c.height, bytes);
  ASSERT_EQ(image.has_value(), c.gives_image);
  if (!image) return;
  EXPECT_EQ(image->width, c.width);
  EXPECT_EQ(image->height, c.height);
  // And back: the very same bytes.
  EXPECT_EQ(nativeRgbaBytes(*image), bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ImageFromRgbaBytes,
    ::testing::Values(FromBytesCase{"exact", 3, 2, 24, true}, FromBytesCase{"one_pixel", 1, 1, 4, true},
                      FromBytesCase{"one_byte_short", 3, 2, 23, false}, FromBytesCase{"one_byte_over", 3, 2, 25, false},
                      FromBytesCase{"zero_width", 0, 2, 0, false}, FromBytesCase{"zero_height", 3, 0, 0, false},
                      FromBytesCase{"negative_width", -3, -2, 24, false},
                      FromBytesCase{"size_overflows", INT64_MAX, 2, 8, false}),
    [](const auto& test_info) { return std::string(test_info.param.name); });

TEST(RgbaBytes, AnImageWhoseBytesDoNotMatchItsSizeGivesNone) {
  EXPECT_FALSE(nativeRgbaBytes(NativeImage{2, 2, std::vector<std::uint8_t>(15)}));
  EXPECT_FALSE(nativeRgbaBytes(NativeImage{0, 0, {}}));
}

TEST(LoadImage, ReadsAPngAsPremultipliedRgbaTopRowFirst) {
  FixtureDirectory dir;
  Canvas canvas(3, 2, image_fixtures::kWhite);
  canvas.fillRect(0, 0, 1, 1, {10, 20, 30, 255}).fillRect(2, 1, 1, 1, {200, 100, 50, 128});
  ASSERT_TRUE(canvas.writePng(dir / "p.png"));
  auto image = loadImage((dir / "p.png").string());
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width, 3);
  EXPECT_EQ(image->height, 2);
  ASSERT_EQ(image->rgba.size(), 24u);
  EXPECT_EQ(std::vector<std::uint8_t>(image->rgba.begin(), image->rgba.begin() + 8),
            (std::vector<std::uint8_t>{10, 20, 30, 255, 255, 255, 255, 255}));
  // The last pixel is half transparent: its colour is multiplied by its alpha.
  EXPECT_EQ(std::vector<std::uint8_t>(image->rgba.end() - 4, image->rgba.end()),
            (std::vector<std::uint8_t>{100, 50, 25, 128}));
}

TEST(LoadImage, ExpandsGreyscaleFilesToOpaqueRgba) {
  FixtureDirectory dir;
  const std::uint8_t grey[] = {0, 90, 255, 17};
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = 2;
  image.height = 2;
  image.format = PNG_FORMAT_GRAY;
  ASSERT_TRUE(png_image_write_to_file(&image, (dir / "grey.png").c_str(), 0, grey, 0, nullptr));
  png_image_free(&image);
  auto loaded = loadImage((dir / "grey.png").string());
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->rgba,
            (std::vector<std::uint8_t>{0, 0, 0, 255, 90, 90, 90, 255, 255, 255, 255, 255, 17, 17, 17, 255}));
}

TEST(LoadImage, GivesNoneForWhatIsNotAReadableImage) {
  FixtureDirectory dir;
  std::ofstream(dir / "text.png") << "not an image";
  std::ofstream(dir / "empty.png");
  for (const auto& path : {dir / "missing.png", dir / "text.png", dir / "empty.png", dir / ""})
    EXPECT_FALSE(loadImage(path.string())) << path;
}

struct IntegralCase {
  NativeRect rect;
  NativeRect integral;
  const char* text;
};

class IntegralRect : public ::testing::TestWithParam<IntegralCase> {};

TEST_P(IntegralRect, RoundsOutToWholePixelsAndPrintsEachValueWithADecimal) {
  const auto& c = GetParam();
  EXPECT_EQ(nativeIntegralRect(c.rect), c.integral);
  EXPECT_EQ(nativeRectText(nativeIntegralRect(c.rect)), c.text);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IntegralRect,
    ::testing::Values(IntegralCase{{0, 10, 0, 40}, {0, 10, 0, 40}, "(0.0, 10.0, 0.0, 40.0)"},
                      IntegralCase{{5000, 5000, 10, 10}, {5000, 5000, 10, 10}, "(5000.0, 5000.0, 10.0, 10.0)"},
                      IntegralCase{{0.5, 0.25, 1, 1}, {0, 0, 2, 2}, "(0.0, 0.0, 2.0, 2.0)"},
                      IntegralCase{{10, 0, -5, 3}, {5, 0, 5, 3}, "(5.0, 0.0, 5.0, 3.0)"},
                      IntegralCase{{-3, -1, 2, 1}, {-3, -1, 2, 1}, "(-3.0, -1.0, 2.0, 1.0)"}));

TEST(RectText, KeepsFractionsAndLargeValuesReadable) {
  EXPECT_EQ(nativeRectText({0.5, -1.25, 3, 4}), "(0.5, -1.25, 3.0, 4.0)");
  EXPECT_EQ(nativeRectText({1e20, 0, 0, 0}), "(1e+20, 0.0, 0.0, 0.0)");
}

struct CropCase {
  const char* name;
  NativeRect rect;
  bool gives_image;
  std::int64_t width;
  std::int64_t height;
  std::uint8_t first_red;    // red byte of the crop's top-left pixel (= its source column)
  std::uint8_t first_green;  // green byte (= its source row)
};

void PrintTo(const CropCase& c, std::ostream* os) { *os << c.name; }

class CropImage : public ::testing::TestWithParam<CropCase> {};

TEST_P(CropImage, CutsTheOverlapWithTheImage) {
  // A 10 x 6 image whose pixel (x, y) is (x, y, 0, 255).
  std::vector<std::uint8_t> bytes;
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 10; ++x)
      bytes.insert(bytes.end(), {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), 0, 255});
  auto image = nativeImageFromRgbaBytes(10, 6, bytes);
  ASSERT_TRUE(image);
  const auto& c = GetParam();
  auto cropped = nativeCropImage(*image, c.rect);
  ASSERT_EQ(cropped.has_value(), c.gives_image);
  if (!cropped) return;
  EXPECT_EQ(cropped->width, c.width);
  EXPECT_EQ(cropped->height, c.height);
  ASSERT_EQ(cropped->rgba.size(), static_cast<std::size_t>(c.width * c.height * 4));
  EXPECT_EQ(cropped->rgba[0], c.first_red);
  EXPECT_EQ(cropped->rgba[1], c.first_green);
  // The last pixel continues the same grid.
  EXPECT_EQ(cropped->rgba[cropped->rgba.size() - 4], c.first_red + c.width - 1);
  EXPECT_EQ(cropped->rgba[cropped->rgba.size() - 3], c.first_green + c.height - 1);
  // An image given up to the crop is cut alike.
  NativeImage given = *image;
  EXPECT_EQ(nativeCropImage(std::move(given), c.rect), cropped);
}

// A screen read hands its capture on rather than copying it: the bytes
// become the image, and a crop of all of it is the image itself.
TEST(CropImage, TheWholeOfAnImageGivenUpIsKeptNotCopied) {
  std::vector<std::uint8_t> bytes(10 * 6 * 4, 7);
  const std::uint8_t* pixels = bytes.data();
  auto image = nativeImageFromRgbaBytes(10, 6, std::move(bytes));
  ASSERT_TRUE(image);
  EXPECT_EQ(image->rgba.data(), pixels);
  for (const NativeRect& whole : {NativeRect{0, 0, 10, 6}, NativeRect{-3, -2, 20, 10}}) {
    NativeImage given = std::move(*image);
    auto cropped = nativeCropImage(std::move(given), whole);
    ASSERT_TRUE(cropped);
    EXPECT_EQ(cropped->rgba.data(), pixels);
    EXPECT_EQ(cropped->width, 10);
    EXPECT_EQ(cropped->height, 6);
    image = std::move(cropped);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, CropImage,
                         ::testing::Values(CropCase{"inside", {2, 1, 3, 4}, true, 3, 4, 2, 1},
                                           CropCase{"whole", {0, 0, 10, 6}, true, 10, 6, 0, 0},
                                           CropCase{"past_right_and_bottom", {8, 4, 5, 5}, true, 2, 2, 8, 4},
                                           CropCase{"before_left_and_top", {-2, -1, 4, 3}, true, 2, 2, 0, 0},
                                           CropCase{"wholly_outside", {5000, 5000, 10, 10}, false, 0, 0, 0, 0},
                                           CropCase{"touching_the_right_edge", {10, 0, 3, 3}, false, 0, 0, 0, 0}),
                         [](const auto& test_info) { return std::string(test_info.param.name); });

}  // namespace
}  // namespace kiv::driver_macos::native
