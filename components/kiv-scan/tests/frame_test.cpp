#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kiv/scan/frame.hpp"
#include "kiv/scan/producer.hpp"
#include "scan_fixtures.hpp"

namespace kiv::scan {
namespace {

struct BuildCase {
  std::string name;
  ScanBounds window;
  std::optional<ScanBounds> viewport;
  std::uint32_t width;
  std::uint32_t height;
  std::string expected;  // empty: accepted
};

TEST(ScanFrame, BuildChecksInOrder) {
  const ScanBounds good{0, 0, 640, 480};
  const ScanBounds zero_width{0, 0, 0, 480};
  const std::vector<BuildCase> cases = {
      {"valid with viewport", good, ScanBounds{0, 40, 640, 440}, 640, 480, ""},
      {"width 1 at negative origin", ScanBounds{-50, -7, 1, 1}, std::nullopt, 1, 1, ""},
      {"window width 0", zero_width, std::nullopt, 640, 480, "invalid bounds for window_bounds"},
      {"window height -3", ScanBounds{0, 0, 5, -3}, std::nullopt, 640, 480, "invalid bounds for window_bounds"},
      {"viewport height -1", good, ScanBounds{0, 0, 10, -1}, 640, 480, "invalid bounds for viewport_bounds"},
      {"viewport width 0", good, ScanBounds{0, 0, 0, 10}, 640, 480, "invalid bounds for viewport_bounds"},
      {"both bounds bad", zero_width, ScanBounds{0, 0, 0, 0}, 640, 480, "invalid bounds for window_bounds"},
      {"image width 0 before bounds", zero_width, ScanBounds{0, 0, 0, 0}, 0, 480, "image has zero width or height"},
      {"image height 0", good, std::nullopt, 640, 0, "image has zero width or height"},
  };
  for (const auto& c : cases) {
    auto frame = build_scan_frame("f", 3, 9, c.window, c.viewport, c.width, c.height);
    if (c.expected.empty()) {
      ASSERT_TRUE(frame.ok()) << c.name << ": " << frame.error().to_string();
      EXPECT_EQ(frame->schema_version, "scan-frame-v0");
      EXPECT_EQ(frame->window_bounds, c.window) << c.name;
      EXPECT_EQ(frame->viewport_bounds, c.viewport) << c.name;
      EXPECT_EQ(frame->image_dimensions, (ScanImageDimensions{c.width, c.height})) << c.name;
    } else {
      ASSERT_FALSE(frame.ok()) << c.name;
      EXPECT_EQ(frame.error().to_string(), c.expected) << c.name;
    }
  }
}

TEST(ScanFrame, ValidateChecksTheSchemaVersionFirst) {
  ScanFrame frame;
  frame.schema_version = "scan-frame-v9";
  frame.window_bounds = ScanBounds{0, 0, 0, 0};
  auto valid = frame.validate();
  ASSERT_FALSE(valid.ok());
  EXPECT_EQ(valid.error().to_string(), "schema_version mismatch: expected scan-frame-v0, found scan-frame-v9");
}

TEST(ScanFrame, JsonFormKeepsDeclaredOrderAndLeavesOutAnAbsentViewport) {
  auto frame = build_scan_frame("frame-a", 0, 250, ScanBounds{0, 0, 640, 480}, ScanBounds{0, 40, 640, 440}, 640, 480);
  ASSERT_TRUE(frame.ok());
  EXPECT_EQ(kiv::base::to_json_compact(kiv::base::Json(*frame)),
            "{\"schema_version\":\"scan-frame-v0\",\"frame_id\":\"frame-a\",\"sequence_index\":0,"
            "\"captured_at_millis\":250,\"window_bounds\":{\"x\":0,\"y\":0,\"width\":640,\"height\":480},"
            "\"viewport_bounds\":{\"x\":0,\"y\":40,\"width\":640,\"height\":440},"
            "\"image_dimensions\":{\"width\":640,\"height\":480}}");
  frame->viewport_bounds.reset();
  kiv::base::Json json(*frame);
  EXPECT_FALSE(json.contains("viewport_bounds"));
  EXPECT_EQ(json.size(), 6u);
}

TEST(ScanFrame, PngDimensionsReadsTheHeaderOnly) {
  std::string png = testing::png_bytes(37, 5);
  auto as_span = [](const std::string& bytes) {
    return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  };
  auto size = png_dimensions(as_span(png));
  ASSERT_TRUE(size.ok()) << size.error().to_string();
  EXPECT_EQ(*size, (ScanImageDimensions{37, 5}));

  // The image data is never read: the chunks up to the first image-data
  // chunk's length and type are enough.
  const auto idat = png.find("IDAT");
  ASSERT_NE(idat, std::string::npos);
  const std::string header_only = png.substr(0, idat + 4);
  auto from_header = png_dimensions(as_span(header_only));
  ASSERT_TRUE(from_header.ok()) << from_header.error().to_string();
  EXPECT_EQ(*from_header, (ScanImageDimensions{37, 5}));

  struct Bad {
    std::string name;
    std::string bytes;
    std::string expected;
  };
  std::string damaged = png;
  damaged[20] = static_cast<char>(damaged[20] ^ 0x40);  // inside IHDR: its CRC no longer holds
  const std::vector<Bad> bad = {
      {"jpeg", std::string("\xff\xd8\xff\xe0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00", 20),
       "Not a PNG file"},
      {"damaged header", damaged, "IHDR: CRC error"},
      {"empty", "", "Read Error: unexpected end of PNG data"},
      {"signature only", png.substr(0, 8), "Read Error: unexpected end of PNG data"},
  };
  for (const auto& c : bad) {
    auto result = png_dimensions(as_span(c.bytes));
    ASSERT_FALSE(result.ok()) << c.name;
    EXPECT_EQ(result.error().kind, ScanProducerError::Kind::Io) << c.name;
    EXPECT_EQ(result.error().to_string(), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace kiv::scan
