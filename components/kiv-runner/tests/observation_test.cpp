// The observation services against a recording driver: each refusal in the
// order of the checks, with no driver call made.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "observation.hpp"
#include "recording_driver.hpp"

namespace kiv::runner {
namespace {

namespace dc = kiv::driver_common;
using kiv::network::DriverResult;
using testing::expect_refused;
using testing::RecordingDriver;

pb::RecognizeTextRequest recognizable(std::uint32_t width, std::uint32_t height, std::size_t bytes) {
  pb::RecognizeTextRequest request;
  auto* frame = request.mutable_capture();
  frame->mutable_image()->set_width(width);
  frame->mutable_image()->set_height(height);
  frame->mutable_image()->mutable_data()->assign(bytes, '\x10');
  frame->mutable_bounds()->set_width(2);
  frame->mutable_bounds()->set_height(2);
  frame->set_scale_factor(1);
  return request;
}

TEST(ObservationChecks, EachRefusalComesBeforeAnyDriverCall) {
  RecordingDriver driver;
  expect_refused(resolve_window(driver, {}), "selector is required");
  pb::ResolveWindowRequest no_pid;
  no_pid.mutable_selector()->set_process_id(0);
  no_pid.mutable_selector()->set_title_exact("");  // the application is checked first
  expect_refused(resolve_window(driver, no_pid), "selector.application must identify an application");
  pb::ResolveWindowRequest blank_bundle;
  blank_bundle.mutable_selector()->set_application_bundle_id("  ");
  expect_refused(resolve_window(driver, blank_bundle), "selector.application must identify an application");
  pb::ResolveWindowRequest not_frontmost;
  not_frontmost.mutable_selector()->set_frontmost_application(false);
  expect_refused(resolve_window(driver, not_frontmost), "selector.application must identify an application");
  pb::ResolveWindowRequest no_window;
  no_window.mutable_selector()->set_application_name("App");
  no_window.mutable_selector()->set_main_visible(false);
  expect_refused(resolve_window(driver, no_window), "selector.window must identify a window");

  expect_refused(capture_window(driver, {}), "window is required");
  pb::CaptureWindowRequest blank_window;
  blank_window.mutable_window()->set_window_id("  ");
  expect_refused(capture_window(driver, blank_window), "window.window_id is required");

  pb::CaptureRegionRequest bad_selector;
  bad_selector.mutable_selector()->set_name(" ");
  expect_refused(capture_region(driver, bad_selector), "display selector must contain a non-empty display id or name");
  expect_refused(capture_region(driver, {}), "region is required");
  pb::CaptureRegionRequest flat;
  flat.mutable_region()->set_height(10);
  expect_refused(capture_region(driver, flat), "region must be finite with positive width and height");
  pb::CaptureDisplayRequest blank_name;
  blank_name.mutable_selector()->set_name("  ");
  expect_refused(capture_display(driver, blank_name), "display selector must contain a non-empty display id or name");

  pb::RecognizeTextRequest empty;
  expect_refused(recognize_text(driver, empty), "capture is required");
  pb::RecognizeTextRequest no_image;
  no_image.mutable_capture();
  expect_refused(recognize_text(driver, no_image), "capture.image is required");
  auto huge = recognizable(1u << 31, 1u << 31, 0);
  expect_refused(recognize_text(driver, huge), "capture.image dimensions overflow");
  auto short_data = recognizable(2, 2, 15);
  expect_refused(recognize_text(driver, short_data), "capture.image.data has 15 bytes; expected 16 for 2x2 RGBA8");
  auto no_bounds = recognizable(2, 2, 16);
  no_bounds.mutable_capture()->clear_bounds();
  expect_refused(recognize_text(driver, no_bounds), "capture.bounds is required");
  auto flat_bounds = recognizable(2, 2, 16);
  flat_bounds.mutable_capture()->mutable_bounds()->set_width(0);
  expect_refused(recognize_text(driver, flat_bounds), "capture.bounds must be finite with positive width and height");
  for (double scale : {0.0, -0.0, -1.0, std::numeric_limits<double>::infinity(), std::nan("")}) {
    auto scaled = recognizable(2, 2, 16);
    scaled.mutable_capture()->set_scale_factor(scale);
    expect_refused(recognize_text(driver, scaled), "capture.scale_factor must be finite and positive");
  }
  auto outside = recognizable(2, 2, 16);
  outside.mutable_region()->set_x(0.5);
  outside.mutable_region()->set_y(0.5);
  outside.mutable_region()->set_width(0.6);
  outside.mutable_region()->set_height(0.5);
  expect_refused(recognize_text(driver, outside),
                 "region must be a finite, positive rectangle inside normalized image bounds");

  expect_refused(find_window_text(driver, {}), "window is required");
  pb::FindWindowTextRequest thin_region;
  thin_region.set_query("x");
  thin_region.mutable_region()->set_height(1);  // width 0
  expect_refused(find_window_text(driver, thin_region),
                 "region must be a finite, positive rectangle inside normalized image bounds");
  pb::FindWindowTextRequest no_target;
  no_target.set_query("x");
  expect_refused(find_window_text(driver, no_target), "window is required");
  pb::FindDisplayTextRequest both_bad;
  both_bad.set_query("x");
  both_bad.mutable_selector()->set_name("");
  both_bad.mutable_region()->set_width(-1);
  expect_refused(find_display_text(driver, both_bad), "display selector must contain a non-empty display id or name");

  EXPECT_TRUE(driver.calls().empty());
}

TEST(ObservationChecks, ACaptureRegionMayLieAtNegativeCoordinates) {
  RecordingDriver driver;
  pb::CaptureRegionRequest request;
  request.mutable_region()->set_x(-100);
  request.mutable_region()->set_y(-5);
  request.mutable_region()->set_width(10);
  request.mutable_region()->set_height(10);
  ASSERT_TRUE(capture_region(driver, request));
  ASSERT_TRUE(driver.last_capture_options.region);
  EXPECT_EQ(driver.last_capture_options.region->origin.x, -100);
  EXPECT_EQ(driver.last_capture_options.display, std::nullopt);
}

TEST(TextRecognition, TheImageAndTheOptionsReachTheDriverAsAsked) {
  RecordingDriver driver;
  auto request = recognizable(2, 2, 16);
  request.add_custom_words("LOGIN");
  auto answer = recognize_text(driver, request);
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_EQ(answer->text(), "LOGIN");
  ASSERT_EQ(answer->regions_size(), 1);
  EXPECT_FALSE(answer->regions(0).has_confidence());  // absent stays absent
  EXPECT_EQ(driver.last_region, (dc::Rect{{0, 0}, {1, 1}}));
  EXPECT_EQ(driver.last_recognition_options.custom_words, std::vector<std::string>{"LOGIN"});
  // No languages asked for: the recogniser's defaults.
  EXPECT_EQ(driver.last_recognition_options.recognition_languages, std::nullopt);

  auto languages = recognizable(2, 2, 16);
  languages.add_recognition_languages("en-US");
  auto* region = languages.mutable_region();
  region->set_x(0.5);
  region->set_y(0.5);
  region->set_width(0.5);
  region->set_height(0.5);
  ASSERT_TRUE(recognize_text(driver, languages));
  EXPECT_TRUE(driver.last_recognition_options.custom_words.empty());
  EXPECT_EQ(driver.last_recognition_options.recognition_languages, std::vector<std::string>{"en-US"});
  EXPECT_EQ(driver.last_region, (dc::Rect{{0.5, 0.5}, {0.5, 0.5}}));

  // A zero-sized image passes the checks; the rest is the driver's concern.
  auto zero_sized = recognizable(0, 5, 0);
  EXPECT_TRUE(recognize_text(driver, zero_sized));
  auto smallest_scale = recognizable(2, 2, 16);
  smallest_scale.mutable_capture()->set_scale_factor(std::numeric_limits<double>::denorm_min());
  EXPECT_TRUE(recognize_text(driver, smallest_scale));
}

TEST(TextRecognition, ABlankQueryIsSearchedForAsInProcess) {
  // It matches every line there; the driver decides.
  for (std::string query : {"", " \t"}) {
    RecordingDriver driver;
    pb::FindDisplayTextRequest on_display;
    on_display.set_query(query);
    ASSERT_TRUE(find_display_text(driver, on_display));
    EXPECT_EQ(driver.last_query, query);
    pb::FindWindowTextRequest in_window;
    in_window.set_query(query);
    in_window.mutable_window()->set_window_id("101");
    driver.last_query = "unset";
    ASSERT_TRUE(find_window_text(driver, in_window));
    EXPECT_EQ(driver.last_query, query);
  }
}

TEST(TextRecognition, FindingOnADisplayPassesTheQueryUntrimmed) {
  RecordingDriver driver;
  pb::FindDisplayTextRequest request;
  request.set_query(" Login ");
  request.mutable_selector()->mutable_display()->set_display_id("42");
  auto answer = find_display_text(driver, request);
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_EQ(driver.last_query, " Login ");
  EXPECT_EQ(driver.last_capture_options.display, std::optional<std::string>("42"));
  ASSERT_EQ(answer->matches_size(), 1);
  EXPECT_DOUBLE_EQ(answer->matches(0).confidence(), 0.9);
  EXPECT_EQ(answer->display().display_id(), "42");
  EXPECT_EQ(answer->capture().image().data().size(), 16u);
}

TEST(Windows, AClosedWindowIsNotFoundAndAResolvedOneIsProjected) {
  RecordingDriver driver;
  pb::CaptureWindowRequest gone;
  gone.mutable_window()->set_window_id(" 101");
  auto refused = capture_window(driver, gone);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, Code::not_found);
  EXPECT_EQ(refused.error().message, "unknown Window:  101");

  pb::CaptureWindowRequest present;
  present.mutable_window()->set_window_id("101");
  auto captured = capture_window(driver, present);
  ASSERT_TRUE(captured);
  EXPECT_EQ(captured->window().process_id(), 4242u);
  EXPECT_EQ(captured->capture().image().width(), 2u);
}

TEST(Displays, ADriverFailureKeepsItsCode) {
  class NoDisplays : public RecordingDriver {
    DriverResult<dc::ObservedDisplays> list_displays() override {
      return kiv::base::err(dc::DriverError::permission_denied("screen_recording"));
    }
  } driver;
  auto refused = list_displays(driver);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, Code::permission_denied);
  EXPECT_EQ(refused.error().message, "screen_recording permission was denied");
}

}  // namespace
}  // namespace kiv::runner
