// Text recognition through the real recogniser (tesseract): a known line
// read from a file and from cropped RGBA bytes, a screen read whole and as
// a doubled crop, a query nothing matches, a missing language pack, and the
// failures before any recognition.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <regex>

#include "kiv/driver_macos/native/bridge.hpp"
#include "kiv/driver_macos/native/platform_access.hpp"
#include "kiv/text_recognition/tessdata_dir.hpp"
#include "kiv/platform/linux_x11/x11_platform.hpp"
#include "native/image.hpp"
#include "native_ocr_expectations.hpp"
#include "text_fixtures.hpp"

namespace kiv::driver_macos::native {
namespace {

namespace fx = kiv::text_fixtures;

NativeOcrTextRequest fileRequest(const std::string& path, std::string query) {
  NativeOcrTextRequest request{};
  request.image_path = path;
  request.query = std::move(query);
  request.max_observations = 256;
  request.recognition_languages = {"en-US"};
  return request;
}

class OcrWithTesseract : public ::testing::Test {
 protected:
  void SetUp() override {
    install_platform(kiv::platform::linux_x11::make_x11_platform({}));
    ASSERT_TRUE(fx::write_login_png(login_));
  }
  void TearDown() override { install_platform(nullptr); }

  fx::TempFolder folder_;
  std::filesystem::path login_ = folder_ / "login.png";
};

TEST_F(OcrWithTesseract, FindsTheLoginLineTheTesseractCommandReads) {
  ASSERT_EQ(fx::tesseract_command_text(login_), fx::kLoginLine);
  const auto r = find_ocr_text(fileRequest(login_.string(), "Login"));
  ASSERT_FALSE(r.error_message) << *r.error_message;
  EXPECT_FALSE(r.recovery_hint);
  EXPECT_TRUE(std::regex_match(r.recognized_at, std::regex("^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z$")));
  EXPECT_EQ(r.image_path, login_.string());
  EXPECT_EQ(r.image_width, fx::kLoginWidth);
  EXPECT_EQ(r.image_height, fx::kLoginHeight);
  EXPECT_EQ(r.normalized_query, "login");
  EXPECT_EQ(r.ocr_scale_factor, 1.0);
  EXPECT_EQ(r.crop_x, 0);
  EXPECT_EQ(r.crop_y, 0);
  ASSERT_EQ(r.texts, std::vector<std::string>{fx::kLoginLine});
  EXPECT_EQ(r.match_indices, std::vector<std::int64_t>{0});
  EXPECT_GT(r.confidences[0], 0.5);
  EXPECT_NEAR(r.x_values[0], 20, 6);
  EXPECT_NEAR(r.y_values[0], 45, 8);
  EXPECT_NEAR(r.y_values[0] + r.height_values[0], 75, 8);
  EXPECT_GT(r.width_values[0], 300);
}

TEST_F(OcrWithTesseract, ACroppedRegionIsReadDoubledAndPlacedInTheWholeImage) {
  auto image = loadImage(login_.string());
  ASSERT_TRUE(image);
  NativeOcrRgbaRequest request{};
  request.image_width = image->width;
  request.image_height = image->height;
  request.rgba_bytes = image->rgba;
  request.query = "login";
  request.max_observations = 256;
  request.recognition_languages = {"en-US"};
  request.crop_enabled = true;
  request.crop_x = 10;
  request.crop_y = 25;
  request.crop_width = 600;
  request.crop_height = 70;
  const auto r = find_ocr_text_rgba(request);
  ASSERT_FALSE(r.error_message) << *r.error_message;
  EXPECT_EQ(r.image_path, "memory://rgba");
  EXPECT_EQ(r.ocr_scale_factor, 2.0);
  EXPECT_EQ(r.crop_x, 10);
  EXPECT_EQ(r.crop_y, 25);
  ASSERT_EQ(r.texts, std::vector<std::string>{fx::kLoginLine});
  EXPECT_NEAR(r.x_values[0], 20, 6);
  EXPECT_NEAR(r.y_values[0], 45, 8);
  EXPECT_NEAR(r.y_values[0] + r.height_values[0], 75, 8);
}

// A desktop of a document window, a dark terminal panel and a dialog with a
// row of buttons, drawn by ImageMagick in 8-bit colour as a capture is.
bool write_desktop_png(const std::filesystem::path& path) {
  return fx::run_tool({"convert", "-size", "1280x800", "xc:#e8e8e8", "-font", "DejaVu-Sans", "-fill", "#3c3f41",
                       "-draw", "rectangle 0,0 1280,28", "-fill", "white", "-pointsize", "15", "-annotate", "+12+19",
                       "Activities    Files    Terminal    Settings", "-fill", "white", "-draw",
                       "rectangle 40,60 760,560", "-fill", "#d0d0d0", "-draw", "rectangle 40,60 760,90", "-fill",
                       "black", "-pointsize", "16", "-annotate", "+52+81", "Quarterly report - Document Editor",
                       "-pointsize", "22", "-annotate", "+60+160", "Summary of the third quarter", "-pointsize", "15",
                       "-annotate", "+60+200", "Revenue grew by twelve percent compared with the previous quarter,",
                       "-annotate", "+60+224", "driven by new customers in the northern region and renewed contracts.",
                       "-fill", "#1e1e1e", "-draw", "rectangle 800,120 1240,520", "-fill", "#d4d4d4", "-pointsize",
                       "14", "-annotate", "+815+150", "user@host:~/project$ make test", "-annotate", "+815+172",
                       "Running 42 tests in 3 suites", "-annotate", "+815+194", "All tests passed in 1.8 seconds",
                       "-fill", "white", "-draw", "rectangle 420,600 860,760", "-fill", "black", "-pointsize", "18",
                       "-annotate", "+440+640", "Save changes before closing?", "-fill", "#3874d8", "-draw",
                       "rectangle 660,700 840,740", "-fill", "white", "-pointsize", "16", "-annotate", "+725+726",
                       "Save", "-fill", "#dddddd", "-draw", "rectangle 450,700 630,740", "-fill", "black",
                       "-annotate", "+505+726", "Cancel", "-depth", "8", path.string()})
             .exit_code == 0;
}

TEST_F(OcrWithTesseract, AWholeScreenCropReadsTheLinesOfTheScreenAsItIs) {
  // Laid out at twice its size, this screen ran the panel's lines into the
  // document's and lost the row of buttons.
  const auto png = folder_ / "desktop.png";
  ASSERT_TRUE(write_desktop_png(png));
  auto image = loadImage(png.string());
  ASSERT_TRUE(image);
  NativeOcrRgbaRequest request{};
  request.image_width = image->width;
  request.image_height = image->height;
  request.rgba_bytes = image->rgba;
  request.max_observations = 256;
  request.recognition_languages = {"en-US"};
  const auto plain = find_ocr_text_rgba(request);
  ASSERT_FALSE(plain.error_message) << *plain.error_message;
  request.crop_enabled = true;
  request.crop_width = image->width;
  request.crop_height = image->height;
  const auto doubled = find_ocr_text_rgba(request);
  ASSERT_FALSE(doubled.error_message) << *doubled.error_message;
  EXPECT_EQ(doubled.ocr_scale_factor, 2.0);

  // The same lines in the same places (each read from the doubled image).
  ASSERT_EQ(doubled.texts.size(), plain.texts.size()) << ::testing::PrintToString(doubled.texts) << " against "
                                                      << ::testing::PrintToString(plain.texts);
  for (std::size_t i = 0; i < plain.texts.size(); ++i) {
    SCOPED_TRACE(plain.texts[i]);
    EXPECT_NEAR(doubled.x_values[i], plain.x_values[i], 1);
    EXPECT_NEAR(doubled.y_values[i], plain.y_values[i], 1);
    EXPECT_NEAR(doubled.width_values[i], plain.width_values[i], 1);
    EXPECT_NEAR(doubled.height_values[i], plain.height_values[i], 1);
  }
  for (const char* line : {"Summary of the third quarter", "Running 42 tests in 3 suites",
                           "All tests passed in 1.8 seconds", "Save changes before closing?", "Cancel", "Save"}) {
    EXPECT_NE(std::find(doubled.texts.begin(), doubled.texts.end(), line), doubled.texts.end())
        << line << " in " << ::testing::PrintToString(doubled.texts);
  }
}

TEST_F(OcrWithTesseract, AQueryNothingMatchesIsASuccessWithoutEntries) {
  const auto r = find_ocr_text(fileRequest(login_.string(), "Logout!"));
  EXPECT_FALSE(r.error_message);
  EXPECT_FALSE(r.recovery_hint);
  EXPECT_EQ(r.normalized_query, "logouti");
  EXPECT_EQ(r.image_width, fx::kLoginWidth);
  expectOcrColumnsOfLength(r, 0);
}

TEST_F(OcrWithTesseract, AMissingLanguagePackIsTheVisionFailureNamingIt) {
  fx::TempFolder packs;
  ASSERT_TRUE(fx::make_english_only_packs(packs, kiv::text_recognition::tessdata_dir()));
  ASSERT_EQ(::setenv("TESSDATA_PREFIX", packs.path().c_str(), 1), 0);
  auto request = fileRequest(login_.string(), "Login");
  request.recognition_languages = {"de-DE"};
  const auto r = find_ocr_text(request);
  ::unsetenv("TESSDATA_PREFIX");
  EXPECT_EQ(r.error_message, "vision OCR failed: tesseract language pack deu is not installed in " + packs.path().string());
  EXPECT_EQ(r.recovery_hint, "verify Screen Recording/capture output and retry");
  EXPECT_EQ(r.image_width, 0);  // the path form's failure
  expectOcrColumnsOfLength(r, 0);
}

struct EarlyFailure {
  const char* name;
  bool rgba;  // else from the file
  std::int64_t byte_shortfall;
  bool crop;
  std::int64_t crop_x, crop_y, crop_width, crop_height;
  const char* path;  // for the file form; empty: the fixture
  std::string message;
  const char* hint;
};

TEST_F(OcrWithTesseract, FailsBeforeRecognisingWithThePartsOfTheRequestEchoed) {
  const EarlyFailure cases[] = {
      {"missing file", false, 0, false, 0, 0, 0, 0, "/nope.png", "could not load image for OCR at /nope.png",
       "verify the image artifact path exists and is readable"},
      {"RGBA one byte short", true, 1, false, 0, 0, 0, 0, "", "could not build image for OCR from RGBA bytes",
       "verify RGBA byte length matches image_width * image_height * 4"},
      {"empty crop", false, 0, true, 0, 10, 0, 40, "", "invalid OCR crop rect (0.0, 10.0, 0.0, 40.0)",
       "pass a positive crop region inside the image bounds"},
      {"empty crop of bytes", true, 0, true, 5, 5, 10, 0, "", "invalid OCR crop rect (5.0, 5.0, 10.0, 0.0)",
       "pass a positive crop region inside the image bounds"},
      {"crop outside", false, 0, true, 700, 0, 50, 50, "", "could not crop OCR image to (700.0, 0.0, 50.0, 50.0)",
       "pass a crop region inside the image bounds"},
  };
  auto image = loadImage(login_.string());
  ASSERT_TRUE(image);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto withCrop = [&c](auto request) {
      request.crop_enabled = c.crop;
      request.crop_x = c.crop_x;
      request.crop_y = c.crop_y;
      request.crop_width = c.crop_width;
      request.crop_height = c.crop_height;
      return request;
    };
    NativeOcrTextResponse r;
    if (c.rgba) {
      NativeOcrRgbaRequest request{};
      request.image_width = image->width;
      request.image_height = image->height;
      request.rgba_bytes.assign(image->rgba.begin(), image->rgba.end() - c.byte_shortfall);
      request.query = " Login ";
      request.max_observations = 256;
      r = find_ocr_text_rgba(withCrop(request));
      EXPECT_EQ(r.image_path, "memory://rgba");
      EXPECT_EQ(r.image_width, fx::kLoginWidth);  // the requested size
      EXPECT_EQ(r.image_height, fx::kLoginHeight);
    } else {
      const auto request = withCrop(fileRequest(*c.path ? c.path : login_.string(), " Login "));
      r = find_ocr_text(request);
      EXPECT_EQ(r.image_path, request.image_path);
      EXPECT_EQ(r.image_width, 0);
      EXPECT_EQ(r.image_height, 0);
    }
    EXPECT_EQ(r.error_message, c.message);
    EXPECT_EQ(r.recovery_hint, c.hint);
    EXPECT_EQ(r.query, " Login ");
    EXPECT_EQ(r.normalized_query, "");
    EXPECT_EQ(r.ocr_scale_factor, 1.0);
    EXPECT_EQ(r.crop_enabled, c.crop);
    EXPECT_EQ(r.crop_x, c.crop_x);
    EXPECT_EQ(r.crop_y, c.crop_y);
    EXPECT_EQ(r.crop_width, c.crop_width);
    EXPECT_EQ(r.crop_height, c.crop_height);
    expectOcrColumnsOfLength(r, 0);
  }
}

}  // namespace
}  // namespace kiv::driver_macos::native
