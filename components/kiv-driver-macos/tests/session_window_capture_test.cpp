// Window capture: the native screenshot, the capture library fallback, and
// bringing the application to the front first.

#include <gtest/gtest.h>

#include <memory>

#include "kiv/driver_macos/fake_capture_library.hpp"
#include "kiv/driver_macos/window_api.hpp"
#include "session_window_fakes.hpp"

namespace kiv::driver_macos {
namespace {

using kiv::base::Duration;
using kiv::driver_common::CaptureOptions;
using kiv::driver_common::DriverError;
using kiv::driver_common::Rect;
using kiv::driver_common::Window;
using foreground::ForegroundRequest;

Window window_of(std::string id, double width = 100, double height = 50) {
  Window window;
  window.reference.id = std::move(id);
  window.frame = {{10, 20}, {width, height}};
  window.is_visible = true;
  return window;
}

class SessionWindowCapture : public ::testing::Test {
 protected:
  WindowApi api() {
    return WindowApi({{}, capturer.capturer(), foreground, library});
  }

  // The joined failure of both paths.
  static std::string both(const std::string& native, const std::string& fallback) {
    return "native window capture failed: " + native + "; fallback window capture failed: " + fallback;
  }

  test::ScriptedCapturer capturer{test::native_image(100, 50, 20000), {}};
  std::shared_ptr<test::RecordingForeground> foreground = std::make_shared<test::RecordingForeground>();
  std::shared_ptr<FakeCaptureLibrary> library = std::make_shared<FakeCaptureLibrary>();
};

TEST_F(SessionWindowCapture, TheNativeScreenshotWhenItWorks) {
  auto captured = api().capture(window_of("12"));
  ASSERT_TRUE(captured.ok()) << captured.error().to_string();
  EXPECT_EQ(capturer.window_ids, (std::vector<std::int64_t>{12}));
  EXPECT_EQ(captured->backend, "macos.screencapturekit.ffi");
  EXPECT_EQ(captured->fallback_reason, std::nullopt);
  EXPECT_EQ(captured->bounds, (Rect{{10, 20}, {100, 50}}));
  EXPECT_EQ(captured->image.width, 100u);
  EXPECT_EQ(captured->image.height, 50u);
  EXPECT_EQ(captured->image.pixels, std::vector<std::uint8_t>(20000, 0x7f));
  EXPECT_TRUE(library->calls.empty());
}

TEST_F(SessionWindowCapture, ScaleIsImageWidthOverFrameWidth) {
  struct Case {
    double frame_width;
    std::int64_t image_width;
    double scale;
  };
  const Case cases[] = {{0, 200, 1.0}, {-3, 200, 1.0}, {400, 800, 2.0}, {400, 400, 1.0}, {400, 200, 0.5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.frame_width);
    capturer.answer = test::native_image(c.image_width, 1, static_cast<std::size_t>(c.image_width) * 4);
    auto native = api().capture(window_of("3", c.frame_width, 1));
    ASSERT_TRUE(native.ok());
    EXPECT_EQ(native->scale_factor, c.scale);

    capturer.answer.error_message = "window 3 not found";
    library->window_list = std::vector<LibraryWindow>{{3, 0, 0, 1, 1}};
    library->window_capture = LibraryResult<LibraryImage>(FakeCaptureLibrary::image(static_cast<std::uint32_t>(c.image_width), 1));
    auto fallback = api().capture(window_of("3", c.frame_width, 1));
    ASSERT_TRUE(fallback.ok()) << fallback.error().to_string();
    EXPECT_EQ(fallback->scale_factor, c.scale);
  }
}

TEST_F(SessionWindowCapture, NativeDecoding) {
  struct Case {
    const char* name;
    native::NativeWindowCaptureResponse response;
    std::string failure;
  };
  auto with_error = test::native_image(100, 50, 20000);
  with_error.error_message = "window 7 not found";
  const Case cases[] = {
      {"error message", with_error,
       "macos native capture_window_image failed: window 7 not found; recovery=retry or run kiv doctor"},
      {"one byte short", test::native_image(100, 50, 19999),
       "native window capture returned 19999 RGBA bytes for 100x50 image; expected 20000"},
      {"one byte long", test::native_image(2, 2, 17), "native window capture returned 17 RGBA bytes for 2x2 image; expected 16"},
      {"negative size", test::native_image(-1, 4, 0), "native window capture returned 0 RGBA bytes for -1x4 image; expected -16"},
      {"area overflows", test::native_image(std::int64_t{1} << 32, std::int64_t{1} << 32, 0),
       "native window capture dimensions overflowed"},
      {"bytes overflow", test::native_image(std::int64_t{1} << 31, std::int64_t{1} << 31, 0),
       "native window capture dimensions overflowed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto decoded = native::capture::decode_window_capture(c.response);
    ASSERT_FALSE(decoded.ok());
    EXPECT_EQ(decoded.error(), c.failure);
  }
  auto sound = native::capture::decode_window_capture(test::native_image(2, 3, 24));
  ASSERT_TRUE(sound.ok());
  EXPECT_EQ(sound->width, 2);
  EXPECT_EQ(sound->height, 3);
}

TEST_F(SessionWindowCapture, ANativeFailureFallsBackToTheLibraryWithItsReason) {
  capturer.answer = test::native_image(100, 50, 19999);
  library->window_list = std::vector<LibraryWindow>{{11, 0, 0, 5, 5}, {12, 10, 20, 100, 50}};
  auto captured = api().capture(window_of("12"));
  ASSERT_TRUE(captured.ok()) << captured.error().to_string();
  EXPECT_EQ(captured->fallback_reason, "native window capture returned 19999 RGBA bytes for 100x50 image; expected 20000");
  EXPECT_EQ(captured->backend, "fake.macos");
  EXPECT_EQ(captured->bounds, (Rect{{10, 20}, {100, 50}}));
  EXPECT_EQ(captured->image.width, 100u);
  EXPECT_EQ(captured->image.height, 50u);
  EXPECT_EQ(library->calls, (std::vector<std::string>{"windows", "capture_window 12"}));
}

TEST_F(SessionWindowCapture, WhenBothPathsFailTheTextNamesBoth) {
  const std::string native_missing =
      "macos native capture_window_image failed: window 12 not found; recovery=retry or run kiv doctor";
  struct Case {
    const char* name;
    std::string id;
    std::function<void(FakeCaptureLibrary&)> script;
    std::string native;
    std::string fallback;
  };
  const Case cases[] = {
      {"not a number", "window_12", nullptr,
       "window ref window_12 was not a native macOS window id: invalid digit found in string",
       "window ref window_12 was not a native macOS window id: invalid digit found in string"},
      {"negative", "-5", nullptr, native_missing,
       "window ref -5 was not a native macOS window id: invalid digit found in string"},
      {"above 32 bits", "4294967296", nullptr,
       "window ref 4294967296 was not a native macOS window id: number too large to fit in target type",
       "window ref 4294967296 was not a native macOS window id: number too large to fit in target type"},
      {"enumeration fails", "12", [](FakeCaptureLibrary& l) { l.window_list = kiv::base::err("no X"); }, native_missing,
       "failed to enumerate windows: no X"},
      {"window not listed", "12", [](FakeCaptureLibrary& l) { l.window_list = std::vector<LibraryWindow>{{13, 0, 0, 5, 5}}; },
       native_missing, "native window 12 was not found"},
      {"capture fails", "12",
       [](FakeCaptureLibrary& l) {
         l.window_list = std::vector<LibraryWindow>{{12, 0, 0, 5, 5}};
         l.window_capture = LibraryResult<LibraryImage>(kiv::base::err("BadMatch"));
       },
       native_missing, "failed to capture window 12: BadMatch"},
      {"short image", "12",
       [](FakeCaptureLibrary& l) {
         l.window_list = std::vector<LibraryWindow>{{12, 0, 0, 5, 5}};
         l.window_capture = LibraryResult<LibraryImage>(LibraryImage{5, 5, std::vector<std::uint8_t>(99)});
       },
       native_missing, "failed to decode captured window RGBA image"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    capturer.answer = test::native_image(0, 0, 0);
    capturer.answer.error_message = "window 12 not found";
    capturer.window_ids.clear();
    library = std::make_shared<FakeCaptureLibrary>();
    if (c.script) c.script(*library);
    auto captured = api().capture(window_of(c.id));
    ASSERT_FALSE(captured.ok());
    EXPECT_EQ(captured.error(), DriverError::backend(both(c.native, c.fallback)));
  }
}

TEST_F(SessionWindowCapture, WindowNumbersBeyond32BitsNeverReachTheNativeScreenshot) {
  library->window_list = std::vector<LibraryWindow>{};
  (void)api().capture(window_of("4294967296"));
  (void)api().capture(window_of("4294967295"));
  EXPECT_EQ(capturer.window_ids, (std::vector<std::int64_t>{4294967295}));
}

TEST_F(SessionWindowCapture, RefusesDisplayRegionAndNestedOptionsBeforeAnything) {
  CaptureOptions display;
  display.display = "display_0";
  CaptureOptions region;
  region.region = Rect{{0, 0}, {10, 10}};
  CaptureOptions nested;
  nested.nested_window = "child";
  CaptureOptions with_settle = display;
  with_settle.activate_settle = Duration::zero();
  Window owned = window_of("12");
  owned.process_id = 77;
  for (const auto& options : {display, region, nested, with_settle}) {
    auto captured = api().capture_with(owned, options);
    ASSERT_FALSE(captured.ok());
    EXPECT_EQ(captured.error(), DriverError::invalid_input(
                                    "window.capture_with does not accept display, region, or nested window capture options"));
  }
  EXPECT_TRUE(foreground->requests.empty());
  EXPECT_TRUE(capturer.window_ids.empty());
  EXPECT_TRUE(library->calls.empty());
}

TEST_F(SessionWindowCapture, ActivationPicksTheProcessThenTheBundleThenTheName) {
  CaptureOptions settle;
  settle.activate_settle = Duration::zero();
  struct Case {
    const char* name;
    std::optional<std::uint32_t> pid;
    std::optional<std::string> bundle;
    std::optional<std::string> app;
    ForegroundRequest expected;
  };
  const Case cases[] = {
      {"pid and bundle", 77u, "com.x", "X", ForegroundRequest::for_process(77)},
      {"bundle and name", std::nullopt, "com.\"x\"", "X", ForegroundRequest::for_bundle_id("com.\"x\"")},
      {"name only", std::nullopt, std::nullopt, "X Pad", ForegroundRequest::for_app_name("X Pad")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    foreground->requests.clear();
    Window window = window_of("12");
    window.process_id = c.pid;
    window.app_bundle_id = c.bundle;
    window.app_name = c.app;
    auto captured = api().capture_with(window, settle);
    ASSERT_TRUE(captured.ok()) << captured.error().to_string();
    ASSERT_EQ(foreground->requests.size(), 1u);
    EXPECT_EQ(foreground->requests[0], c.expected);
  }
  EXPECT_EQ(foreground->requests[0].script, "tell application \"X Pad\" to activate");
  EXPECT_EQ(ForegroundRequest::for_bundle_id("com.\"x\"").script, "tell application id \"com.\\\"x\\\"\" to activate");
}

TEST_F(SessionWindowCapture, ActivationFailuresStopBeforeCapturing) {
  CaptureOptions settle;
  settle.activate_settle = Duration::zero();
  auto anonymous = api().capture_with(window_of("12"), settle);
  ASSERT_FALSE(anonymous.ok());
  EXPECT_EQ(anonymous.error(),
            DriverError::invalid_input("foreground input requires a window owner pid, bundle id, or application name"));

  foreground->refusal = "no window of process 77";
  Window owned = window_of("12");
  owned.process_id = 77;
  auto refused = api().capture_with(owned, settle);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), DriverError::backend("application activation failed: no window of process 77"));
  EXPECT_TRUE(capturer.window_ids.empty());

  // Without activate_settle nothing is activated.
  foreground->requests.clear();
  ASSERT_TRUE(api().capture(owned).ok());
  EXPECT_TRUE(foreground->requests.empty());
}

}  // namespace
}  // namespace kiv::driver_macos

namespace kiv::driver_macos {
namespace {

// Without Composite a window partly off the screen comes back as its visible
// part. The native screenshot says which area its pixels show; the capture
// library does not, and its bounds follow when the pixels match the frame
// cut to the monitors.
TEST_F(SessionWindowCapture, PixelsOfTheVisiblePartAreBoundedByThatPart) {
  struct Case {
    const char* name;
    std::int64_t image_width, image_height;
    Rect told;  // the native answer's bounds; empty: none
    Rect bounds;
    double scale;
  };
  const Rect frame{{-100, 50}, {400, 300}};
  const Rect visible{{0, 50}, {300, 300}};
  const Case native_cases[] = {
      {"told_the_visible_part", 300, 300, visible, visible, 1.0},
      {"told_two_pixels_per_point", 600, 600, visible, visible, 2.0},
      {"told_the_whole_window", 400, 300, frame, frame, 1.0},
      {"told_nothing", 300, 300, Rect{}, frame, 0.75},
  };
  for (const auto& c : native_cases) {
    SCOPED_TRACE(c.name);
    capturer.answer = test::native_image(c.image_width, c.image_height,
                                         static_cast<std::size_t>(c.image_width * c.image_height) * 4);
    capturer.answer.bounds_x = c.told.origin.x;
    capturer.answer.bounds_y = c.told.origin.y;
    capturer.answer.bounds_width = c.told.size.width;
    capturer.answer.bounds_height = c.told.size.height;
    Window window = window_of("7");
    window.frame = frame;
    auto captured = api().capture(window);
    ASSERT_TRUE(captured.ok()) << captured.error().to_string();
    EXPECT_EQ(captured->backend, "macos.screencapturekit.ffi");
    EXPECT_EQ(captured->bounds, c.bounds);
    EXPECT_EQ(captured->scale_factor, c.scale);
  }

  const Case library_cases[] = {
      {"cut_to_the_screen", 300, 300, Rect{}, visible, 1.0},
      {"whole_window", 400, 300, Rect{}, frame, 1.0},
      {"matching_nothing", 200, 150, Rect{}, frame, 0.5},
  };
  library->monitor_list = std::vector<LibraryMonitor>{FakeCaptureLibrary::monitor(1, 0, 0, 1280, 800, true),
                                                      FakeCaptureLibrary::monitor(2, 1280, 0, 640, 400)};
  library->window_list = std::vector<LibraryWindow>{{7, 0, 0, 1, 1}};
  for (const auto& c : library_cases) {
    SCOPED_TRACE(c.name);
    capturer.answer = {};
    capturer.answer.error_message = "window 7 not found";
    library->window_capture = LibraryResult<LibraryImage>(FakeCaptureLibrary::image(
        static_cast<std::uint32_t>(c.image_width), static_cast<std::uint32_t>(c.image_height)));
    Window window = window_of("7");
    window.frame = frame;
    auto captured = api().capture(window);
    ASSERT_TRUE(captured.ok()) << captured.error().to_string();
    EXPECT_NE(captured->backend, "macos.screencapturekit.ffi");
    EXPECT_EQ(captured->bounds, c.bounds);
    EXPECT_EQ(captured->scale_factor, c.scale);
  }
}

}  // namespace
}  // namespace kiv::driver_macos
