// Visual row detection: the strip, density runs and their limits, row boxes,
// crops and the failure answers.

#include <gtest/gtest.h>

#include <regex>

#include "kiv/driver_macos/native/bridge.hpp"
#include "native/visual_rows_analysis.hpp"
#include "native_png_fixtures.hpp"

namespace kiv::driver_macos::native {
namespace {

using image_fixtures::Canvas;
using image_fixtures::FixtureDirectory;

NativeVisualRowsRequest request(const std::filesystem::path& path, bool crop = false, std::int64_t x = 0,
                                std::int64_t y = 0, std::int64_t w = 0, std::int64_t h = 0) {
  return NativeVisualRowsRequest{path.string(), crop, x, y, w, h};
}

void expectNoRows(const NativeVisualRowsResponse& r) {
  EXPECT_TRUE(r.row_indices.empty());
  EXPECT_TRUE(r.x_values.empty());
  EXPECT_TRUE(r.y_values.empty());
  EXPECT_TRUE(r.width_values.empty());
  EXPECT_TRUE(r.height_values.empty());
  EXPECT_TRUE(r.peak_densities.empty());
}

void expectStamp(const std::string& stamp) {
  EXPECT_TRUE(std::regex_match(stamp, std::regex("^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z$"))) << stamp;
}

// The white 1000 x 300 image with a red band over rows 100 to 139.
class VisualRowsOnFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Canvas(1000, 300, image_fixtures::kWhite).writePng(dir_ / "white.png"));
    ASSERT_TRUE(Canvas(1000, 300, image_fixtures::kWhite)
                    .fillRect(0, 100, 1000, 40, image_fixtures::kRed)
                    .writePng(dir_ / "rows.png"));
  }
  FixtureDirectory dir_;
};

TEST_F(VisualRowsOnFiles, AMissingFileAnswersTheEmptyFormWithThePath) {
  auto r = find_visual_rows(request("/nope.png"));
  EXPECT_EQ(r.error_message, "could not load image for visual row detection at /nope.png");
  EXPECT_EQ(r.recovery_hint, "verify the image artifact path exists and is readable");
  EXPECT_EQ(r.image_path, "/nope.png");
  expectStamp(r.detected_at);
  EXPECT_EQ(r.image_width, 0);
  EXPECT_EQ(r.image_height, 0);
  EXPECT_EQ(r.analysis_strip_x, 0);
  EXPECT_EQ(r.analysis_strip_width, 0);
  EXPECT_EQ(r.analysis_strip_height, 0);
  expectNoRows(r);
}

TEST_F(VisualRowsOnFiles, APlainImageSucceedsWithTheStripAndNoRows) {
  auto r = find_visual_rows(request(dir_ / "white.png"));
  EXPECT_FALSE(r.error_message);
  EXPECT_FALSE(r.recovery_hint);
  expectStamp(r.detected_at);
  EXPECT_EQ(r.image_width, 1000);
  EXPECT_EQ(r.image_height, 300);
  EXPECT_EQ(r.analysis_strip_x, 20);
  EXPECT_EQ(r.analysis_strip_y, 0);
  EXPECT_EQ(r.analysis_strip_width, 220);
  EXPECT_EQ(r.analysis_strip_height, 300);
  expectNoRows(r);
}

struct BandCase {
  const char* name;
  bool crop;
  std::int64_t crop_x, crop_y, crop_w, crop_h;
  // expected
  std::int64_t reported_crop_x, reported_crop_y, strip_x, strip_width, strip_height;
  std::int64_t x, y, width, height;
};

void PrintTo(const BandCase& c, std::ostream* os) { *os << c.name; }

class VisualRowsBand : public VisualRowsOnFiles, public ::testing::WithParamInterface<BandCase> {};

// Rows 99 (an edge above the band) to 139 are active, so the smoothed run is
// 97..141 and its band, 6 rows wider each way, 91..147.
TEST_P(VisualRowsBand, FindsTheBandAsOneRow) {
  const auto& c = GetParam();
  auto r = find_visual_rows(request(dir_ / "rows.png", c.crop, c.crop_x, c.crop_y, c.crop_w, c.crop_h));
  ASSERT_FALSE(r.error_message) << *r.error_message;
  EXPECT_EQ(r.image_width, 1000);
  EXPECT_EQ(r.image_height, 300);
  EXPECT_EQ(r.crop_enabled, c.crop);
  EXPECT_EQ(r.crop_x, c.reported_crop_x);
  EXPECT_EQ(r.crop_y, c.reported_crop_y);
  EXPECT_EQ(r.crop_width, c.crop_w);
  EXPECT_EQ(r.crop_height, c.crop_h);
  EXPECT_EQ(r.analysis_strip_x, c.strip_x);
  EXPECT_EQ(r.analysis_strip_width, c.strip_width);
  EXPECT_EQ(r.analysis_strip_height, c.strip_height);
  EXPECT_EQ(r.row_indices, std::vector<std::int64_t>{0});
  EXPECT_EQ(r.x_values, std::vector<std::int64_t>{c.x});
  EXPECT_EQ(r.y_values, std::vector<std::int64_t>{c.y});
  EXPECT_EQ(r.width_values, std::vector<std::int64_t>{c.width});
  EXPECT_EQ(r.height_values, std::vector<std::int64_t>{c.height});
  EXPECT_EQ(r.peak_densities, std::vector<double>{1.0});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VisualRowsBand,
    ::testing::Values(BandCase{"whole_image", false, 0, 0, 0, 0, 0, 0, 20, 220, 300, 0, 91, 1000, 57},
                      // Without a crop the request's crop values are echoed only for the size.
                      BandCase{"crop_disabled", false, 7, 9, 11, 13, 0, 0, 20, 220, 300, 0, 91, 1000, 57},
                      // Boxes carry the crop offset, the strip does not.
                      BandCase{"crop", true, 100, 50, 800, 200, 100, 50, 16, 176, 200, 100, 91, 800, 57},
                      // A crop past the right and bottom edges is clipped to the image.
                      BandCase{"crop_clipped", true, 500, 60, 900, 900, 500, 60, 10, 110, 240, 500, 91, 500, 57}),
    [](const auto& test_info) { return std::string(test_info.param.name); });

struct CropFailureCase {
  const char* name;
  std::int64_t x, y, w, h;
  const char* message;
  const char* hint;
};

void PrintTo(const CropFailureCase& c, std::ostream* os) { *os << c.name; }

class VisualRowsCropFailure : public VisualRowsOnFiles, public ::testing::WithParamInterface<CropFailureCase> {};

TEST_P(VisualRowsCropFailure, AnswersTheEmptyFormWithTheIntegralRect) {
  const auto& c = GetParam();
  auto r = find_visual_rows(request(dir_ / "rows.png", true, c.x, c.y, c.w, c.h));
  EXPECT_EQ(r.error_message, c.message);
  EXPECT_EQ(r.recovery_hint, c.hint);
  EXPECT_EQ(r.image_width, 0);
  EXPECT_EQ(r.image_height, 0);
  EXPECT_TRUE(r.crop_enabled);
  EXPECT_EQ(r.crop_x, c.x);
  EXPECT_EQ(r.crop_y, c.y);
  EXPECT_EQ(r.crop_width, c.w);
  EXPECT_EQ(r.crop_height, c.h);
  EXPECT_EQ(r.analysis_strip_width, 0);
  expectNoRows(r);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VisualRowsCropFailure,
    ::testing::Values(CropFailureCase{"zero_width", 0, 10, 0, 40, "invalid visual-row crop rect (0.0, 10.0, 0.0, 40.0)",
                                      "pass a positive crop region inside the image bounds"},
                      CropFailureCase{"zero_height", 3, 4, 5, 0, "invalid visual-row crop rect (3.0, 4.0, 5.0, 0.0)",
                                      "pass a positive crop region inside the image bounds"},
                      CropFailureCase{"outside", 5000, 5000, 10, 10,
                                      "could not crop visual-row image to (5000.0, 5000.0, 10.0, 10.0)",
                                      "pass a crop region inside the image bounds"}),
    [](const auto& test_info) { return std::string(test_info.param.name); });

struct SolidCase {
  const char* name;
  int height;
  image_fixtures::Rgba colour;
  bool one_row;
};

void PrintTo(const SolidCase& c, std::ostream* os) { *os << c.name; }

class VisualRowsSolid : public ::testing::TestWithParam<SolidCase> {};

// A uniformly saturated image is one run over every row, kept only at 28 to
// 220 rows; grey and transparent images have no active pixel at all.
TEST_P(VisualRowsSolid, KeepsOnlyRunsOfAllowedHeight) {
  const auto& c = GetParam();
  FixtureDirectory dir;
  ASSERT_TRUE(Canvas(50, c.height, c.colour).writePng(dir / "solid.png"));
  auto r = find_visual_rows(request(dir / "solid.png"));
  ASSERT_FALSE(r.error_message);
  EXPECT_EQ(r.analysis_strip_x, 1);
  EXPECT_EQ(r.analysis_strip_width, 11);
  if (!c.one_row) return expectNoRows(r);
  EXPECT_EQ(r.y_values, std::vector<std::int64_t>{0});
  EXPECT_EQ(r.height_values, std::vector<std::int64_t>{c.height});
  EXPECT_EQ(r.x_values, std::vector<std::int64_t>{0});
  EXPECT_EQ(r.width_values, std::vector<std::int64_t>{50});
  EXPECT_EQ(r.peak_densities, std::vector<double>{1.0});
}

INSTANTIATE_TEST_SUITE_P(Cases, VisualRowsSolid,
                         ::testing::Values(SolidCase{"red_27", 27, image_fixtures::kRed, false},
                                           SolidCase{"red_28", 28, image_fixtures::kRed, true},
                                           SolidCase{"red_220", 220, image_fixtures::kRed, true},
                                           SolidCase{"red_221", 221, image_fixtures::kRed, false},
                                           SolidCase{"grey_100", 100, {128, 128, 128, 255}, false},
                                           SolidCase{"transparent_red_100", 100, {255, 0, 0, 10}, false}),
                         [](const auto& test_info) { return std::string(test_info.param.name); });

TEST(VisualStrip, StartsAtTwoPercentAndEndsAtTwentyFourPercent) {
  EXPECT_EQ(visualStrip(1000), (VisualStrip{20, 220}));
  EXPECT_EQ(visualStrip(800), (VisualStrip{16, 176}));
  EXPECT_EQ(visualStrip(25), (VisualStrip{1, 5}));  // 0.5 and 6.0: halves round away from zero
  EXPECT_EQ(visualStrip(10), (VisualStrip{0, 2}));
  EXPECT_EQ(visualStrip(1), (VisualStrip{0, 1}));
}

TEST(SmoothDensities, AveragesFiveRowsAndFewerAtTheEdges) {
  auto smoothed = smoothDensities({1, 0, 0, 0, 0, 0, 1});
  std::vector<double> expected{1.0 / 3, 1.0 / 4, 1.0 / 5, 0, 1.0 / 5, 1.0 / 4, 1.0 / 3};
  ASSERT_EQ(smoothed.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_DOUBLE_EQ(smoothed[i], expected[i]) << i;
  EXPECT_TRUE(smoothDensities({}).empty());
}

// A smoothed profile made of stretches: `count` rows of `value` each.
std::vector<double> profile(std::initializer_list<std::pair<double, int>> stretches) {
  std::vector<double> rows;
  for (auto [value, count] : stretches) rows.insert(rows.end(), static_cast<std::size_t>(count), value);
  return rows;
}

struct RunCase {
  const char* name;
  std::vector<double> smoothed;
  std::vector<VisualRun> runs;
  std::vector<bool> kept;
};

void PrintTo(const RunCase& c, std::ostream* os) { *os << c.name; }

class DensityRuns : public ::testing::TestWithParam<RunCase> {};

TEST_P(DensityRuns, BridgeShortGapsAndKeepAllowedHeights) {
  const auto& c = GetParam();
  auto runs = densityRuns(c.smoothed);
  EXPECT_EQ(runs, c.runs);
  std::vector<bool> kept;
  for (const auto& run : runs) kept.push_back(keepRun(run));
  EXPECT_EQ(kept, c.kept);
}

constexpr double kOn = 0.018;  // exactly the threshold counts
constexpr double kOff = 0.0179;

INSTANTIATE_TEST_SUITE_P(
    Cases, DensityRuns,
    ::testing::Values(
        RunCase{"height_27", profile({{kOff, 5}, {kOn, 27}, {kOff, 20}}), {{5, 31}}, {false}},
        RunCase{"height_28", profile({{kOff, 5}, {kOn, 28}, {kOff, 20}}), {{5, 32}}, {true}},
        RunCase{"height_220", profile({{kOn, 220}, {kOff, 11}}), {{0, 219}}, {true}},
        RunCase{"height_221", profile({{kOn, 221}, {kOff, 11}}), {{0, 220}}, {false}},
        RunCase{"gap_of_10_bridged", profile({{kOn, 20}, {kOff, 10}, {kOn, 20}, {kOff, 11}}), {{0, 49}}, {true}},
        RunCase{"gap_of_11_splits",
                profile({{kOn, 30}, {kOff, 11}, {kOn, 30}, {kOff, 11}}),
                {{0, 29}, {41, 70}},
                {true, true}},
        // Open at the bottom: ends at the last row, trailing low rows included.
        RunCase{"open_at_the_end", profile({{kOff, 3}, {kOn, 25}, {kOff, 10}}), {{3, 37}}, {true}},
        RunCase{"nothing_dense", profile({{kOff, 50}}), {}, {}}, RunCase{"empty", {}, {}, {}}),
    [](const auto& test_info) { return std::string(test_info.param.name); });

}  // namespace
}  // namespace kiv::driver_macos::native
