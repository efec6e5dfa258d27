// The text recognition facade over a scripted native response.

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "kiv/driver_macos/vision_api.hpp"

namespace kiv::driver_macos {
namespace {

using kiv::driver_common::Capture;
using kiv::driver_common::DriverError;
using kiv::driver_common::OcrMatch;
using kiv::driver_common::Rect;
using native::NativeOcrRgbaRequest;
using native::NativeOcrTextResponse;

struct Row {
  std::int64_t index;
  std::string text;
  double confidence;
  std::int64_t x, y, width, height;
};

NativeOcrTextResponse response_of(const std::vector<Row>& rows) {
  NativeOcrTextResponse response;
  for (const Row& row : rows) {
    response.match_indices.push_back(row.index);
    response.texts.push_back(row.text);
    response.confidences.push_back(row.confidence);
    response.x_values.push_back(row.x);
    response.y_values.push_back(row.y);
    response.width_values.push_back(row.width);
    response.height_values.push_back(row.height);
  }
  return response;
}

Capture capture_of(std::uint32_t width, std::uint32_t height, Rect bounds) {
  Capture capture;
  capture.image.width = width;
  capture.image.height = height;
  capture.image.pixels.assign(std::size_t{width} * height * 4, 0x55);
  capture.bounds = bounds;
  return capture;
}

// Answers `response` and keeps every request it is given.
struct ScriptedFinder {
  NativeOcrTextResponse response;
  std::vector<NativeOcrRgbaRequest> requests;

  VisionApi api() {
    return VisionApi([this](const NativeOcrRgbaRequest& request) {
      requests.push_back(request);
      return response;
    });
  }
};

TEST(VisionApi, RequestCarriesThePixelsTheCropAndFixedSearchSettings) {
  struct Case {
    std::uint32_t width, height;
    Rect region;
    std::int64_t crop_x, crop_y, crop_width, crop_height;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {640, 480, VisionApi::whole_image(), 0, 0, 640, 480},
      // Halves round away from zero.
      {1001, 3, {{0.25, 0.5}, {0.5, 0.5}}, 250, 2, 501, 2},
      {1001, 1, {{-0.0005, 0}, {1, 1}}, -1, 0, 1001, 1},
      // NaN becomes 0; huge values saturate.
      {10, 10, {{nan, 0}, {1e300, -1e300}}, 0, 0, std::numeric_limits<std::int64_t>::max(),
       std::numeric_limits<std::int64_t>::min()},
  };
  for (const Case& c : cases) {
    ScriptedFinder finder;
    const Capture capture = capture_of(c.width, c.height, {{0, 0}, {double(c.width), double(c.height)}});
    ASSERT_TRUE(finder.api().find_text_in_capture(capture, "LOGIN", c.region).ok());
    ASSERT_EQ(finder.requests.size(), 1u);
    const NativeOcrRgbaRequest& request = finder.requests[0];
    EXPECT_EQ(request.image_width, c.width);
    EXPECT_EQ(request.image_height, c.height);
    EXPECT_EQ(request.rgba_bytes, capture.image.pixels);
    // The query is matched here, so the native side's engine never depends on it.
    EXPECT_EQ(request.query, "");
    EXPECT_FALSE(request.exact);
    EXPECT_FALSE(request.case_sensitive);
    EXPECT_EQ(request.max_observations, 256);
    EXPECT_TRUE(request.custom_words.empty());
    EXPECT_TRUE(request.recognition_languages.empty());
    EXPECT_TRUE(request.crop_enabled);
    EXPECT_EQ(request.crop_x, c.crop_x) << c.width;
    EXPECT_EQ(request.crop_y, c.crop_y);
    EXPECT_EQ(request.crop_width, c.crop_width);
    EXPECT_EQ(request.crop_height, c.crop_height);
  }
}

TEST(VisionApi, OptionsReachTheRequest) {
  ScriptedFinder finder;
  kiv::driver_common::TextRecognitionOptions options{{"kiv"}, std::vector<std::string>{"eng"}};
  ASSERT_TRUE(finder.api()
                  .recognize_text_in_capture_with_options(capture_of(4, 4, {{0, 0}, {4, 4}}),
                                                          VisionApi::whole_image(), options)
                  .ok());
  EXPECT_EQ(finder.requests[0].custom_words, std::vector<std::string>{"kiv"});
  EXPECT_EQ(finder.requests[0].recognition_languages, std::vector<std::string>{"eng"});
}

TEST(VisionApi, BoxesAreProjectedThroughTheCaptureBounds) {
  struct Case {
    std::uint32_t width, height;
    Rect bounds;
    Row row;
    Rect expected;
  };
  const Case cases[] = {
      // Two pixels per point.
      {2880, 1800, {{10, 20}, {1440, 900}}, {0, "a", 0.5, 200, 100, 100, 40}, {{110, 70}, {50, 20}}},
      // One pixel per point, at a negative origin.
      {640, 480, {{-640, 0}, {640, 480}}, {0, "a", 0.5, 20, 30, 40, 50}, {{-620, 30}, {40, 50}}},
      // Zero-width bounds: factor 1 on that axis only.
      {200, 100, {{5, 5}, {0, 50}}, {0, "a", 0.5, 20, 30, 40, 50}, {{25, 20}, {40, 25}}},
  };
  for (const Case& c : cases) {
    ScriptedFinder finder{response_of({c.row}), {}};
    auto recognition = finder.api().recognize_text_in_capture_with_options(capture_of(c.width, c.height, c.bounds),
                                                                            VisionApi::whole_image(), {});
    ASSERT_TRUE(recognition.ok()) << recognition.error().to_string();
    ASSERT_EQ(recognition->regions.size(), 1u);
    EXPECT_EQ(recognition->regions[0].bounds, c.expected);
    EXPECT_EQ(recognition->regions[0].confidence, std::optional<float>(0.5f));
  }
}

TEST(VisionApi, LinesJoinedAndMatchesInFindContainsOrder) {
  ScriptedFinder finder{response_of({{0, "Please LOGIN now", 0.91, 0, 0, 10, 10},
                                     {1, "", 0.0, 0, 20, 1, 1},
                                     {2, "login again", 0.25, 0, 40, 10, 10},
                                     {3, "Logout", 0.5, 0, 60, 10, 10}}),
                        {}};
  const Capture capture = capture_of(100, 100, {{0, 0}, {100, 100}});
  auto recognition = finder.api().recognize_text_in_capture_with_options(capture, VisionApi::whole_image(), {});
  ASSERT_TRUE(recognition.ok());
  EXPECT_EQ(recognition->text, "Please LOGIN now\n\nlogin again\nLogout");

  auto matches = finder.api().find_text_in_capture(capture, "Login", VisionApi::whole_image());
  ASSERT_TRUE(matches.ok());
  std::vector<std::string> texts;
  for (const OcrMatch& match : matches->matches) texts.push_back(match.text);
  EXPECT_EQ(texts, (std::vector<std::string>{"Please LOGIN now", "login again"}));
  EXPECT_DOUBLE_EQ(matches->matches[0].confidence, static_cast<double>(0.91f));
  EXPECT_EQ(matches->matches[1].bounds, (Rect{{0, 40}, {10, 10}}));
}

TEST(VisionApi, NoRowsIsAnEmptyResultNotAFailure) {
  ScriptedFinder finder;
  const Capture capture = capture_of(8, 8, {{0, 0}, {8, 8}});
  auto recognition = finder.api().recognize_text_in_capture_with_options(capture, VisionApi::whole_image(), {});
  ASSERT_TRUE(recognition.ok());
  EXPECT_EQ(recognition->text, "");
  EXPECT_TRUE(recognition->regions.empty());
  auto matches = finder.api().find_text_in_capture(capture, "x", VisionApi::whole_image());
  ASSERT_TRUE(matches.ok());
  EXPECT_TRUE(matches->matches.empty());
}

TEST(VisionApi, FailuresAreBackendErrors) {
  NativeOcrTextResponse without_hint;
  without_hint.error_message = "tesseract packs missing";
  NativeOcrTextResponse with_hint = without_hint;
  with_hint.recovery_hint = "install tesseract-ocr-eng";
  NativeOcrTextResponse short_texts = response_of({{0, "a", 1, 0, 0, 1, 1}, {1, "b", 1, 0, 0, 1, 1}});
  short_texts.texts.pop_back();
  NativeOcrTextResponse short_heights = response_of({{0, "a", 1, 0, 0, 1, 1}});
  short_heights.height_values.clear();
  const NativeOcrTextResponse negative = response_of({{0, "a", 1, 0, 0, 1, 1}, {-1, "b", 1, 0, 0, 1, 1}});

  struct Case {
    NativeOcrTextResponse response;
    std::string message;
  };
  const Case cases[] = {
      {without_hint, "macos native find_ocr_text failed: tesseract packs missing; recovery=retry or run kiv doctor"},
      {with_hint, "macos native find_ocr_text failed: tesseract packs missing; recovery=install tesseract-ocr-eng"},
      {short_texts, "native OCR text response had mismatched OCR match vector lengths"},
      {short_heights, "native OCR text response had mismatched OCR match vector lengths"},
      {negative, "native OCR text response had invalid match index -1: out of range integral type conversion "
                 "attempted"},
  };
  for (const Case& c : cases) {
    ScriptedFinder finder{c.response, {}};
    auto matches = finder.api().find_text_in_capture(capture_of(4, 4, {{0, 0}, {4, 4}}), "a", VisionApi::whole_image());
    ASSERT_FALSE(matches.ok()) << c.message;
    EXPECT_EQ(matches.error(), DriverError::backend(c.message));
  }
}

TEST(VisionApi, DecodingKeepsRowsAndScalars) {
  NativeOcrTextResponse response = response_of({{3, "Ready", 0.75, 1, 2, 3, 4}});
  response.image_width = 8;
  response.image_height = 9;
  response.crop_enabled = true;
  response.crop_width = 8;
  response.ocr_scale_factor = 2.0;
  response.normalized_query = "ready";
  auto decoded = native::ocr::decode_ocr_text_response(response);
  ASSERT_TRUE(decoded.ok()) << decoded.error();
  EXPECT_EQ(decoded->matches, (std::vector<types::OcrTextMatch>{{"Ready", 3, 0.75, 1, 2, 3, 4}}));
  EXPECT_EQ(decoded->image_width, 8);
  EXPECT_EQ(decoded->image_height, 9);
  EXPECT_TRUE(decoded->crop_enabled);
  EXPECT_EQ(decoded->crop_width, 8);
  EXPECT_EQ(decoded->ocr_scale_factor, 2.0);
  EXPECT_EQ(decoded->normalized_query, "ready");
}

TEST(VisionApi, RgbaCallWithoutCropLeavesItOff) {
  std::vector<NativeOcrRgbaRequest> requests;
  auto found = native::ocr::find_text_in_rgba({1, 2, 3, 4}, 1, 1, "q", true, true, 7, {}, std::nullopt, std::nullopt,
                                              [&](const NativeOcrRgbaRequest& request) {
                                                requests.push_back(request);
                                                return NativeOcrTextResponse{};
                                              });
  ASSERT_TRUE(found.ok());
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_FALSE(requests[0].crop_enabled);
  EXPECT_EQ(requests[0].crop_width, 0);
  EXPECT_EQ(requests[0].query, "q");
  EXPECT_TRUE(requests[0].exact);
  EXPECT_EQ(requests[0].max_observations, 7);
  EXPECT_EQ(requests[0].rgba_bytes, (std::vector<std::uint8_t>{1, 2, 3, 4}));
}

}  // namespace
}  // namespace kiv::driver_macos
