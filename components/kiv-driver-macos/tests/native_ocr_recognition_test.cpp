// Text recognition around a scripted recogniser: crops and the doubled
// image (with the crop as captured beside it), box arithmetic, which
// observations and candidates are reported, what the recogniser is asked
// for, and its failure.

#include <gtest/gtest.h>

#include <memory>

#include "kiv/driver_macos/native/bridge.hpp"
#include "kiv/driver_macos/native/platform_access.hpp"
#include "kiv/platform/fake_platform.hpp"
#include "kiv/platform/module_loader.hpp"
#include "native_ocr_expectations.hpp"

namespace kiv::driver_macos::native {
namespace {

using kiv::platform::NormalizedBox;
using kiv::platform::TextCandidate;
using kiv::platform::TextObservation;

TextObservation line(std::vector<std::string> texts, NormalizedBox box = {0.1, 0.1, 0.5, 0.2}) {
  TextObservation observation;
  double confidence = 0.9;
  for (auto& text : texts) {
    observation.candidates.push_back(TextCandidate{std::move(text), confidence});
    confidence -= 0.1;
  }
  observation.box = box;
  return observation;
}

NativeOcrRgbaRequest rgbaRequest(std::int64_t width, std::int64_t height, std::string query = "") {
  NativeOcrRgbaRequest request{};
  request.image_width = width;
  request.image_height = height;
  request.rgba_bytes.assign(static_cast<std::size_t>(width * height * 4), 255);
  request.query = std::move(query);
  request.max_observations = 256;
  request.recognition_languages = {"en-US"};
  return request;
}

NativeOcrRgbaRequest cropped(NativeOcrRgbaRequest request, std::int64_t x, std::int64_t y, std::int64_t w,
                             std::int64_t h) {
  request.crop_enabled = true;
  request.crop_x = x;
  request.crop_y = y;
  request.crop_width = w;
  request.crop_height = h;
  return request;
}

class OcrWithFakeRecogniser : public ::testing::Test {
 protected:
  void SetUp() override { install_platform(fake_); }
  void TearDown() override { install_platform(nullptr); }
  kiv::platform::FakeTextRecognition& recogniser() { return fake_->fake_text_recognition(); }
  std::shared_ptr<kiv::platform::FakePlatform> fake_ = std::make_shared<kiv::platform::FakePlatform>();
};

struct BoxCase {
  const char* name;
  std::int64_t image_width, image_height;
  bool crop;
  std::int64_t crop_x, crop_y, crop_width, crop_height;
  NormalizedBox box;
  std::int64_t recognised_width, recognised_height;  // what the recogniser is given
  double scale;
  std::int64_t origin_x, origin_y;  // the crop origin reported
  std::int64_t x, y, width, height;  // the reported box
};

TEST_F(OcrWithFakeRecogniser, PlacesBoxesInPixelsOfTheWholeImage) {
  const BoxCase cases[] = {
      {"doubled crop", 600, 300, true, 100, 50, 400, 200, {0.25, 0.5, 0.125, 0.05}, 800, 400, 2.0, 100, 50,
       200, 140, 50, 10},
      {"whole image, never enlarged", 640, 120, false, 0, 0, 0, 0, {0.5, 0.25, 0.25, 0.5}, 640, 120, 1.0, 0, 0,
       320, 30, 160, 60},
      {"crop values ignored when disabled", 640, 120, false, 100, 10, 50, 40, {0.0, 0.0, 1.0, 1.0}, 640, 120, 1.0,
       0, 0, 0, 0, 640, 120},
      {"halves round away from zero", 100, 100, true, 11, 7, 31, 13, {0.1, 0.2, 0.3, 0.4}, 62, 26, 2.0, 11, 7,
       14, 12, 10, 5},
      {"negative width starts at the other edge", 200, 100, true, 50, 40, -20, 10, {0.0, 0.0, 1.0, 1.0}, 40, 20,
       2.0, 30, 40, 30, 40, 20, 10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    recogniser().answer({line({"Text"}, c.box)});
    auto request = rgbaRequest(c.image_width, c.image_height);
    if (c.crop) request = cropped(request, c.crop_x, c.crop_y, c.crop_width, c.crop_height);
    request.crop_x = c.crop_x;
    request.crop_y = c.crop_y;
    request.crop_width = c.crop_width;
    request.crop_height = c.crop_height;
    const auto r = find_ocr_text_rgba(request);
    ASSERT_FALSE(r.error_message) << *r.error_message;
    ASSERT_FALSE(recogniser().calls().empty());
    EXPECT_EQ(recogniser().calls().back().image.width, c.recognised_width);
    EXPECT_EQ(recogniser().calls().back().image.height, c.recognised_height);
    EXPECT_EQ(r.ocr_scale_factor, c.scale);
    EXPECT_EQ(r.crop_x, c.origin_x);
    EXPECT_EQ(r.crop_y, c.origin_y);
    EXPECT_EQ(r.crop_width, c.crop_width);
    EXPECT_EQ(r.crop_height, c.crop_height);
    EXPECT_EQ(r.image_width, c.image_width);
    EXPECT_EQ(r.image_height, c.image_height);
    ASSERT_EQ(r.texts, std::vector<std::string>{"Text"});
    EXPECT_EQ(r.x_values[0], c.x);
    EXPECT_EQ(r.y_values[0], c.y);
    EXPECT_EQ(r.width_values[0], c.width);
    EXPECT_EQ(r.height_values[0], c.height);
  }
}

TEST_F(OcrWithFakeRecogniser, TheDoubledCropShowsTheCroppedPixels) {
  auto request = rgbaRequest(4, 2);
  // Column 2 of row 1 is black; the crop (2, 1, 1, 1) holds only it.
  std::fill_n(request.rgba_bytes.begin() + (1 * 4 + 2) * 4, 3, 0);
  recogniser().answer({});
  ASSERT_FALSE(find_ocr_text_rgba(cropped(request, 2, 1, 1, 1)).error_message);
  const auto& image = recogniser().calls().back().image;
  ASSERT_EQ(image.width, 2);
  ASSERT_EQ(image.height, 2);
  for (std::size_t i = 0; i < image.rgba.size(); i += 4) {
    EXPECT_EQ(image.rgba[i], 0);
    EXPECT_EQ(image.rgba[i + 3], 255);
  }
}

TEST_F(OcrWithFakeRecogniser, TheDoubledCropComesWithTheCropAsCaptured) {
  auto request = rgbaRequest(4, 2);
  std::fill_n(request.rgba_bytes.begin() + (1 * 4 + 2) * 4, 3, 0);
  recogniser().answer({});
  ASSERT_FALSE(find_ocr_text_rgba(cropped(request, 1, 1, 3, 1)).error_message);
  const auto& doubled = recogniser().calls().back();
  ASSERT_EQ(doubled.image.width, 6);
  ASSERT_NE(doubled.options.original, nullptr);
  const std::vector<std::uint8_t> row{255, 255, 255, 255, 0, 0, 0, 255, 255, 255, 255, 255};
  EXPECT_EQ(*doubled.options.original, (kiv::platform::RgbaImage{3, 1, row}));

  ASSERT_FALSE(find_ocr_text_rgba(request).error_message);
  EXPECT_EQ(recogniser().calls().back().options.original, nullptr);  // the image as it is
}

TEST_F(OcrWithFakeRecogniser, MaxObservationsBelowOneExaminesOnlyTheFirst) {
  recogniser().answer({line({"alpha"}), line({"beta"}), line({"gamma"})});
  for (std::int64_t max : {0, -3, 1}) {
    auto request = rgbaRequest(10, 10);
    request.max_observations = max;
    EXPECT_EQ(find_ocr_text_rgba(request).texts, std::vector<std::string>{"alpha"}) << max;
  }
  auto request = rgbaRequest(10, 10, "gamma");
  request.max_observations = 2;
  const auto r = find_ocr_text_rgba(request);
  EXPECT_FALSE(r.error_message);
  expectOcrColumnsOfLength(r, 0);  // the match lies beyond the limit
}

TEST_F(OcrWithFakeRecogniser, ChoosesTheFirstCandidateThatMatches) {
  recogniser().answer({line({"Save", "Sove", "Login page", "Login"}, {0.5, 0.5, 0.25, 0.25})});
  const auto r = find_ocr_text_rgba(rgbaRequest(100, 40, "login"));
  ASSERT_EQ(r.texts, std::vector<std::string>{"Login page"});
  EXPECT_DOUBLE_EQ(r.confidences[0], 0.7);
  EXPECT_EQ(r.x_values[0], 50);  // the observation's box
  EXPECT_EQ(r.y_values[0], 10);
  EXPECT_EQ(r.width_values[0], 25);
  EXPECT_EQ(r.height_values[0], 10);
}

TEST_F(OcrWithFakeRecogniser, AnEmptyQueryReportsEachLineWithItsBestNonEmptyCandidate) {
  recogniser().answer({line({" \t", "\tReal\n", "Other"}), line({}), line({"Next"})});
  const auto r = find_ocr_text_rgba(rgbaRequest(10, 10));
  EXPECT_EQ(r.texts, (std::vector<std::string>{"Real", "Next"}));
  EXPECT_EQ(r.match_indices, (std::vector<std::int64_t>{0, 1}));
}

TEST_F(OcrWithFakeRecogniser, NumbersEntriesInOrderWhereverTheirObservationsWere) {
  recogniser().answer({line({"no"}), line({"ok 1"}), line({"no"}), line({"ok 2"}), line({"ok 3"})});
  const auto r = find_ocr_text_rgba(rgbaRequest(10, 10, "ok"));
  EXPECT_EQ(r.texts, (std::vector<std::string>{"ok 1", "ok 2", "ok 3"}));
  EXPECT_EQ(r.match_indices, (std::vector<std::int64_t>{0, 1, 2}));
  expectOcrColumnsOfLength(r, 3);
}

TEST_F(OcrWithFakeRecogniser, AsksForTheCleanLanguagesAndTheCustomWordsWithTheQuery) {
  recogniser().answer({});
  auto request = rgbaRequest(10, 10, "Bar");
  request.custom_words = {" Foo ", "Bar", "Foo"};
  request.recognition_languages = {"", "  "};
  ASSERT_FALSE(find_ocr_text_rgba(request).error_message);
  const auto& options = recogniser().calls().back().options;
  EXPECT_EQ(options.languages, (std::vector<std::string>{"zh-Hans", "zh-Hant", "en-US"}));
  EXPECT_EQ(options.custom_words, (std::vector<std::string>{"Foo", "Bar"}));
}

TEST_F(OcrWithFakeRecogniser, NoMatchIsASuccessWithTheQueryForms) {
  recogniser().answer({line({"Please LOGIN now"})});
  auto request = rgbaRequest(10, 10, " Log\tout ");
  request.exact = true;
  const auto r = find_ocr_text_rgba(request);
  EXPECT_FALSE(r.error_message);
  EXPECT_FALSE(r.recovery_hint);
  EXPECT_EQ(r.query, "Log out");  // sanitised on success
  EXPECT_EQ(r.normalized_query, "logout");
  EXPECT_TRUE(r.exact);
  EXPECT_EQ(r.image_path, "memory://rgba");
  expectOcrColumnsOfLength(r, 0);
}

TEST_F(OcrWithFakeRecogniser, ARecogniserFailureIsTheVisionFailure) {
  recogniser().fail({kiv::platform::ErrorKind::unavailable, "tesseract language pack deu is not installed", ""});
  auto request = cropped(rgbaRequest(20, 20, " Login "), 2, 2, 10, 10);
  const auto r = find_ocr_text_rgba(request);
  EXPECT_EQ(r.error_message, "vision OCR failed: tesseract language pack deu is not installed");
  EXPECT_EQ(r.recovery_hint, "verify Screen Recording/capture output and retry");
  EXPECT_EQ(r.query, " Login ");  // as requested on failure
  EXPECT_EQ(r.normalized_query, "");
  EXPECT_EQ(r.ocr_scale_factor, 1.0);
  EXPECT_EQ(r.crop_x, 2);
  EXPECT_EQ(r.crop_width, 10);
  expectOcrColumnsOfLength(r, 0);
}

TEST_F(OcrWithFakeRecogniser, AModuleThatCannotBeLoadedGivesTheLoadersRemedy) {
  // The loader's own failure, as the text recognition proxy answers it.
  auto loaded = kiv::platform::load_services_module(
      {"libkiv-desktop-services.so", "kiv_desktop_services", 1, "desktop services"},
      {"/nonexistent/lib/kiv/libkiv-desktop-services.so"});
  ASSERT_FALSE(loaded.ok());
  recogniser().fail(loaded.error());
  const auto r = find_ocr_text_rgba(rgbaRequest(4, 4));
  EXPECT_EQ(r.error_message, "vision OCR failed: " + loaded.error().message);
  EXPECT_NE(r.error_message->find("/nonexistent/lib/kiv/libkiv-desktop-services.so: "), std::string::npos);
  EXPECT_EQ(r.recovery_hint, loaded.error().recovery_hint);
  EXPECT_EQ(r.recovery_hint->find("Screen Recording"), std::string::npos) << *r.recovery_hint;
}

TEST(OcrWithoutPlatform, AnswersTheVisionFailure) {
  install_platform(nullptr);
  const auto r = find_ocr_text_rgba(rgbaRequest(4, 4));
  EXPECT_EQ(r.error_message, "vision OCR failed: no desktop platform is installed in this process");
  EXPECT_EQ(r.recovery_hint, "verify Screen Recording/capture output and retry");
}

}  // namespace
}  // namespace kiv::driver_macos::native
