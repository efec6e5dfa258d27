// Display listing, display capture and region capture over a scripted
// capture library.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>

#include "kiv/driver_macos/display_api.hpp"
#include "kiv/driver_macos/fake_capture_library.hpp"

namespace kiv::driver_macos {
namespace {

using kiv::driver_common::CaptureOptions;
using kiv::driver_common::CoordinateSpace;
using kiv::driver_common::DriverErrorCategory;
using kiv::driver_common::Rect;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

const std::string kNoDisplays =
    "screen_recording permission was denied: fake returned no displays; run `kiv doctor --json` and grant Screen "
    "Recording to the terminal or agent process that launches KIV";

template <typename Case>
std::string case_name(const testing::TestParamInfo<Case>& test) {
  return test.param.name;
}

Rect rect(double x, double y, double width, double height) { return Rect{{x, y}, {width, height}}; }

CaptureOptions with_region(Rect region) {
  CaptureOptions options;
  options.region = region;
  return options;
}

// A wide display left of the origin and the primary one at the origin, as
// an external screen left of a laptop lies.
FakeCaptureLibrary side_by_side() {
  FakeCaptureLibrary library;
  library.monitor_list = std::vector<LibraryMonitor>{
      FakeCaptureLibrary::monitor(11, -1440, 0, 1440, 900, false, 1.0f, false),
      FakeCaptureLibrary::monitor(22, 0, 0, 1920, 1080, true, 2.0f, true),
  };
  return library;
}

FakeCaptureLibrary neither_primary() {
  FakeCaptureLibrary library;
  library.monitor_list = std::vector<LibraryMonitor>{
      FakeCaptureLibrary::monitor(5, 0, 0, 800, 600),
      FakeCaptureLibrary::monitor(7, 800, 0, 1024, 768),
  };
  return library;
}

TEST(DisplayApiList, BuildsOneDisplayPerMonitorInOrder) {
  auto library = side_by_side();
  auto listed = DisplayApi::list_on(library);
  ASSERT_TRUE(listed.ok()) << listed.error().to_string();
  ASSERT_EQ(listed->displays.size(), 2u);

  const auto& left = listed->displays[0];
  EXPECT_EQ(left.id, "11");
  EXPECT_EQ(left.name, "display_0");
  EXPECT_EQ(left.frame, rect(-1440, 0, 1440, 900));
  EXPECT_EQ(left.coordinate_space, CoordinateSpace::screen());
  EXPECT_EQ(left.scale_factor, 1.0);
  EXPECT_FALSE(left.is_primary);
  EXPECT_EQ(left.is_builtin, false);

  const auto& main = listed->displays[1];
  EXPECT_EQ(main.id, "22");
  EXPECT_EQ(main.name, "display_1");
  EXPECT_EQ(main.scale_factor, 2.0);
  EXPECT_TRUE(main.is_primary);
  EXPECT_EQ(main.is_builtin, true);
  EXPECT_EQ(library.calls, std::vector<std::string>{"monitors"});
}

struct EnumerationFailureCase {
  const char* name;
  std::function<void(FakeCaptureLibrary&)> script;
  std::string message;
};

class DisplayApiEnumerationFailure : public testing::TestWithParam<EnumerationFailureCase> {};

// Every operation enumerates first, so each failure reaches all three.
TEST_P(DisplayApiEnumerationFailure, StopsEveryOperation) {
  const auto& c = GetParam();
  auto library = side_by_side();
  c.script(library);
  auto listed = DisplayApi::list_on(library);
  ASSERT_FALSE(listed.ok());
  EXPECT_EQ(listed.error().to_string(), c.message);
  auto captured = DisplayApi::capture_on(library, {});
  ASSERT_FALSE(captured.ok());
  EXPECT_EQ(captured.error().to_string(), c.message);
  auto region = DisplayApi::capture_region_on(library, with_region(rect(0, 0, 10, 10)));
  ASSERT_FALSE(region.ok());
  EXPECT_EQ(region.error().to_string(), c.message);
  for (const auto& call : library.calls) EXPECT_EQ(call, "monitors");  // nothing was captured
}

LibraryResult<std::vector<LibraryMonitor>> with_second(std::function<void(LibraryMonitor&)> spoil) {
  auto monitors = side_by_side().monitor_list.value();
  spoil(monitors[1]);
  return monitors;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DisplayApiEnumerationFailure,
    testing::Values(
        EnumerationFailureCase{"library_fails",
                               [](FakeCaptureLibrary& l) { l.monitor_list = kiv::base::err("no screen"); },
                               "failed to enumerate displays: no screen"},
        EnumerationFailureCase{
            "no_monitor", [](FakeCaptureLibrary& l) { l.monitor_list = std::vector<LibraryMonitor>{}; }, kNoDisplays},
        EnumerationFailureCase{
            "x",
            [](FakeCaptureLibrary& l) { l.monitor_list = with_second([](auto& m) { m.x = kiv::base::err("e"); }); },
            "failed to read display x: e"},
        EnumerationFailureCase{
            "y",
            [](FakeCaptureLibrary& l) { l.monitor_list = with_second([](auto& m) { m.y = kiv::base::err("e"); }); },
            "failed to read display y: e"},
        EnumerationFailureCase{
            "width",
            [](FakeCaptureLibrary& l) { l.monitor_list = with_second([](auto& m) { m.width = kiv::base::err("e"); }); },
            "failed to read display width: e"},
        EnumerationFailureCase{"height",
                               [](FakeCaptureLibrary& l) {
                                 l.monitor_list = with_second([](auto& m) { m.height = kiv::base::err("e"); });
                               },
                               "failed to read display height: e"},
        EnumerationFailureCase{"scale",
                               [](FakeCaptureLibrary& l) {
                                 l.monitor_list = with_second([](auto& m) { m.scale_factor = kiv::base::err("e"); });
                               },
                               "failed to read display scale: e"},
        EnumerationFailureCase{"builtin",
                               [](FakeCaptureLibrary& l) {
                                 l.monitor_list = with_second([](auto& m) { m.is_builtin = kiv::base::err("e"); });
                               },
                               "failed to read display built-in flag: e"},
        EnumerationFailureCase{"primary",
                               [](FakeCaptureLibrary& l) {
                                 l.monitor_list = with_second([](auto& m) { m.is_primary = kiv::base::err("e"); });
                               },
                               "failed to read display primary flag: e"},
        // Reads go x, y, width, height, scale, built-in, primary: the first failure names itself.
        EnumerationFailureCase{"first_read_wins",
                               [](FakeCaptureLibrary& l) {
                                 l.monitor_list = with_second([](auto& m) {
                                   m.is_primary = kiv::base::err("late");
                                   m.height = kiv::base::err("early");
                                 });
                               },
                               "failed to read display height: early"}),
    case_name<EnumerationFailureCase>);

TEST(DisplayApiList, ZeroMonitorsIsTheScreenRecordingPermission) {
  FakeCaptureLibrary library;
  auto listed = DisplayApi::list_on(library);
  ASSERT_FALSE(listed.ok());
  EXPECT_EQ(listed.error().category(), DriverErrorCategory::PermissionDenied);
}

struct SelectorCase {
  const char* name;
  std::optional<std::string> selector;
  bool second_is_primary;
  std::string expected;  // the chosen display's name, or the failure text
};

class DisplayApiSelector : public testing::TestWithParam<SelectorCase> {};

TEST_P(DisplayApiSelector, ResolvesOrNamesTheSelector) {
  const auto& c = GetParam();
  auto library = neither_primary();
  if (c.second_is_primary) library.monitor_list.value()[1].is_primary = true;
  auto targets = display_targets_from_monitors(library.monitor_list.value());
  ASSERT_TRUE(targets.ok());
  auto target = resolve_display_target(*targets, c.selector);
  EXPECT_EQ(target.ok() ? *target->display.name : target.error().to_string(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DisplayApiSelector,
    testing::Values(SelectorCase{"none_primary_takes_first", std::nullopt, false, "display_0"},
                    SelectorCase{"primary_wins", std::nullopt, true, "display_1"},
                    SelectorCase{"name_trimmed", " display_1 ", false, "display_1"},
                    SelectorCase{"id", "7", false, "display_1"},
                    SelectorCase{"id_trimmed", "\t5\n", false, "display_0"},
                    SelectorCase{"unknown", "nope", false, "display \"nope\" was not found"},
                    SelectorCase{"trimmed_in_message", "  nope  ", false, "display \"nope\" was not found"},
                    SelectorCase{"quote_escaped", "a\"b", false, "display \"a\\\"b\" was not found"},
                    SelectorCase{"case_sensitive", "Display_1", false, "display \"Display_1\" was not found"},
                    SelectorCase{"blank", "   ", false, "display \"\" was not found"}),
    case_name<SelectorCase>);

TEST(DisplayApiSelector, NoTargetsHasNoPrimaryDisplay) {
  auto target = resolve_display_target({}, std::nullopt);
  ASSERT_FALSE(target.ok());
  EXPECT_EQ(target.error().to_string(), "primary display was not found");
}

TEST(DisplayApiCapture, TakesThePrimaryDisplayWhole) {
  auto library = side_by_side();
  auto captured = DisplayApi::capture_on(library, {});
  ASSERT_TRUE(captured.ok()) << captured.error().to_string();
  EXPECT_EQ(library.calls, (std::vector<std::string>{"monitors", "capture_monitor 22"}));
  EXPECT_EQ(captured->display.name, "display_1");
  const auto& capture = captured->capture;
  EXPECT_EQ(capture.bounds, rect(0, 0, 1920, 1080));
  EXPECT_EQ(capture.scale_factor, 2.0);
  EXPECT_EQ(capture.backend, "fake.macos");
  EXPECT_EQ(capture.fallback_reason, std::nullopt);
  // The library's pixels, at the library's size (the scale is not undone).
  EXPECT_EQ(capture.image.width, 3840u);
  EXPECT_EQ(capture.image.height, 2160u);
  EXPECT_EQ(capture.image.pixels, FakeCaptureLibrary::image(3840, 2160).rgba);
}

TEST(DisplayApiCapture, WithoutAPrimaryTakesTheFirstDisplay) {
  auto library = neither_primary();
  auto captured = DisplayApi::capture_on(library, {});
  ASSERT_TRUE(captured.ok());
  EXPECT_EQ(captured->display.name, "display_0");
  EXPECT_EQ(library.calls.back(), "capture_monitor 5");
}

TEST(DisplayApiCapture, ASelectorChoosesTheDisplay) {
  auto library = side_by_side();
  CaptureOptions options;
  options.display = " display_0 ";
  auto captured = DisplayApi::capture_on(library, options);
  ASSERT_TRUE(captured.ok());
  EXPECT_EQ(captured->capture.bounds, rect(-1440, 0, 1440, 900));
  EXPECT_EQ(library.calls.back(), "capture_monitor 11");

  options.display = "nope";
  auto missing = DisplayApi::capture_on(library, options);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().to_string(), "display \"nope\" was not found");
}

struct ImageFailureCase {
  const char* name;
  LibraryResult<LibraryImage> answer;
  std::string display_message;
  std::string region_message;
};

class DisplayApiImageFailure : public testing::TestWithParam<ImageFailureCase> {};

TEST_P(DisplayApiImageFailure, IsABackendFailure) {
  const auto& c = GetParam();
  auto library = side_by_side();
  library.monitor_capture = c.answer;
  library.region_capture = c.answer;
  auto whole = DisplayApi::capture_on(library, {});
  ASSERT_FALSE(whole.ok());
  EXPECT_EQ(whole.error().category(), DriverErrorCategory::Backend);
  EXPECT_EQ(whole.error().to_string(), c.display_message);
  auto region = DisplayApi::capture_region_on(library, with_region(rect(0, 0, 2, 2)));
  ASSERT_FALSE(region.ok());
  EXPECT_EQ(region.error().to_string(), c.region_message);
}

LibraryImage short_by_one(std::uint32_t width, std::uint32_t height) {
  auto image = FakeCaptureLibrary::image(width, height);
  image.rgba.pop_back();
  return image;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DisplayApiImageFailure,
    testing::Values(
        ImageFailureCase{"library_fails", kiv::base::err("server gone"), "failed to capture display: server gone",
                         "failed to capture display region: server gone"},
        ImageFailureCase{"buffer_short", short_by_one(2, 2), "failed to decode captured display RGBA image",
                         "failed to decode captured region RGBA image"},
        ImageFailureCase{
            "size_overflows",
            LibraryImage{std::numeric_limits<std::uint32_t>::max(), std::numeric_limits<std::uint32_t>::max(), {}},
            "failed to decode captured display RGBA image", "failed to decode captured region RGBA image"}),
    case_name<ImageFailureCase>);

TEST(DisplayApiCapture, ExtraBytesAreDropped) {
  auto library = side_by_side();
  auto image = FakeCaptureLibrary::image(2, 1);
  image.rgba.insert(image.rgba.end(), {1, 2, 3, 4});
  library.monitor_capture = image;
  auto captured = DisplayApi::capture_on(library, {});
  ASSERT_TRUE(captured.ok());
  EXPECT_EQ(captured->capture.image.pixels, FakeCaptureLibrary::image(2, 1).rgba);
}

struct OptionRefusalCase {
  const char* name;
  std::function<void(CaptureOptions&)> set;
  std::string display_message;  // empty: the option is accepted there
  std::string region_message;
};

class DisplayApiOptionRefusal : public testing::TestWithParam<OptionRefusalCase> {};

// Refused before anything is enumerated.
TEST_P(DisplayApiOptionRefusal, FailsWithoutTouchingTheLibrary) {
  const auto& c = GetParam();
  auto library = side_by_side();
  CaptureOptions options;
  c.set(options);
  if (!c.display_message.empty()) {
    auto whole = DisplayApi::capture_on(library, options);
    ASSERT_FALSE(whole.ok());
    EXPECT_EQ(whole.error().category(), DriverErrorCategory::InvalidInput);
    EXPECT_EQ(whole.error().to_string(), c.display_message);
  }
  auto region = DisplayApi::capture_region_on(library, options);
  ASSERT_FALSE(region.ok());
  EXPECT_EQ(region.error().category(), DriverErrorCategory::InvalidInput);
  EXPECT_EQ(region.error().to_string(), c.region_message);
  EXPECT_TRUE(library.calls.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DisplayApiOptionRefusal,
    testing::Values(
        OptionRefusalCase{"nested_window_with_region",
                          [](CaptureOptions& o) {
                            o.region = rect(0, 0, 10, 10);
                            o.nested_window = "w";
                          },
                          "display.capture does not accept window or region capture options",
                          "display.capture_region does not accept nested window capture options"},
        OptionRefusalCase{"settle_with_region",
                          [](CaptureOptions& o) {
                            o.region = rect(0, 0, 10, 10);
                            o.activate_settle = kiv::base::Duration{};
                          },
                          "display.capture does not accept window or region capture options",
                          "display.capture_region cannot activate an application without an application target"},
        OptionRefusalCase{"settle_alone", [](CaptureOptions& o) { o.activate_settle = kiv::base::Duration{}; },
                          "display.capture cannot activate an application without an application target",
                          "display.capture_region cannot activate an application without an application target"},
        OptionRefusalCase{"no_region", [](CaptureOptions&) {}, "",
                          "display.capture_region requires CaptureOptions.region"}),
    case_name<OptionRefusalCase>);

struct RegionCase {
  const char* name;
  Rect region;
  std::optional<std::string> display;
  std::string expected;  // the library call made, or the failure text
};

class DisplayApiRegion : public testing::TestWithParam<RegionCase> {};

TEST_P(DisplayApiRegion, FindsTheDisplayAndItsOffsets) {
  const auto& c = GetParam();
  auto library = side_by_side();
  CaptureOptions options = with_region(c.region);
  options.display = c.display;
  auto captured = DisplayApi::capture_region_on(library, options);
  if (!captured.ok()) {
    EXPECT_EQ(captured.error().to_string(), c.expected);
    EXPECT_EQ(library.calls, std::vector<std::string>{"monitors"});
    return;
  }
  EXPECT_EQ(library.calls.back(), c.expected);
  // The bounds are the region as asked; the scale is the display's.
  EXPECT_EQ(captured->capture.bounds, c.region);
  EXPECT_EQ(captured->capture.scale_factor, captured->display.scale_factor);
  EXPECT_EQ(captured->capture.backend, "fake.macos");
  EXPECT_EQ(captured->capture.image.width, static_cast<std::uint32_t>(c.region.size.width));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DisplayApiRegion,
    testing::Values(
        RegionCase{"inside_primary", rect(10, 20, 300, 200), std::nullopt, "capture_monitor_region 22 10 20 300 200"},
        RegionCase{"negative_frame_offset", rect(-1000, 5, 100, 50), std::nullopt,
                   "capture_monitor_region 11 440 5 100 50"},
        RegionCase{"touches_right_edge", rect(1820, 0, 100, 1080), std::nullopt,
                   "capture_monitor_region 22 1820 0 100 1080"},
        RegionCase{"whole_display", rect(-1440, 0, 1440, 900), std::nullopt, "capture_monitor_region 11 0 0 1440 900"},
        RegionCase{"spans_two_displays", rect(-100, 0, 200, 100), std::nullopt,
                   "display containing region was not found"},
        RegionCase{"past_right_edge", rect(1821, 0, 100, 10), std::nullopt, "display containing region was not found"},
        RegionCase{"below_every_display", rect(0, 1080, 10, 1), std::nullopt,
                   "display containing region was not found"},
        RegionCase{"nan_height", rect(0, 0, 10, kNaN), std::nullopt, "display containing region was not found"},
        RegionCase{"nan_x", rect(kNaN, 0, 10, 10), std::nullopt, "display containing region was not found"},
        RegionCase{"selector_restricts", rect(10, 10, 10, 10), "display_0", "display containing region was not found"},
        RegionCase{"selector_allows", rect(10, 10, 10, 10), " 22 ", "capture_monitor_region 22 10 10 10 10"},
        RegionCase{"selector_unknown", rect(10, 10, 10, 10), "nope", "display \"nope\" was not found"},
        RegionCase{"zero_width", rect(0, 0, 0, 10), std::nullopt, "region width must be positive"},
        RegionCase{"fractional_width", rect(0, 0, 10.5, 10), std::nullopt,
                   "region width must be an integer in backend capture units"},
        RegionCase{"negative_width", rect(100, 0, -5, 10), std::nullopt,
                   "region width is outside the capture backend range"},
        RegionCase{"zero_height", rect(0, 0, 10, 0), std::nullopt, "region height must be positive"},
        RegionCase{"width_checked_before_height", rect(0, 0, 0.5, 0), std::nullopt,
                   "region width must be an integer in backend capture units"},
        RegionCase{"fractional_x", rect(0.5, 0, 10, 10), std::nullopt,
                   "region x must be an integer in backend capture units"},
        RegionCase{"fractional_y", rect(0, 0.25, 10, 10), std::nullopt,
                   "region y must be an integer in backend capture units"},
        RegionCase{"offsets_before_sizes", rect(0.5, 0, 0, 10), std::nullopt,
                   "region x must be an integer in backend capture units"}),
    case_name<RegionCase>);

struct DimensionCase {
  const char* name;
  double value;
  std::string expected;  // the value in decimal, or the failure text
};

class DisplayApiDimension : public testing::TestWithParam<DimensionCase> {};

TEST_P(DisplayApiDimension, IsAWholePositiveUnsignedNumber) {
  const auto& c = GetParam();
  auto dimension = integral_positive_capture_dimension("height", c.value);
  EXPECT_EQ(dimension.ok() ? std::to_string(*dimension) : dimension.error().to_string(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DisplayApiDimension,
    testing::Values(DimensionCase{"one", 1, "1"}, DimensionCase{"largest", 4294967295.0, "4294967295"},
                    DimensionCase{"too_large", 4294967296.0, "region height is outside the capture backend range"},
                    DimensionCase{"negative", -1, "region height is outside the capture backend range"},
                    DimensionCase{"zero", 0, "region height must be positive"},
                    DimensionCase{"negative_zero", -0.0, "region height must be positive"},
                    DimensionCase{"fraction", 10.5, "region height must be an integer in backend capture units"},
                    DimensionCase{"nan", kNaN, "region height must be an integer in backend capture units"},
                    DimensionCase{"infinity", kInf, "region height must be an integer in backend capture units"},
                    DimensionCase{"negative_infinity", -kInf,
                                  "region height must be an integer in backend capture units"}),
    case_name<DimensionCase>);

TEST(DisplayApiFacade, UsesTheInstalledLibraryForTheScopeOnly) {
  auto fake = std::make_shared<FakeCaptureLibrary>(neither_primary());
  {
    ScopedCaptureLibrary scope(fake);
    auto listed = DisplayApi{}.list();
    ASSERT_TRUE(listed.ok());
    EXPECT_EQ(listed->displays.size(), 2u);
    auto region = DisplayApi{}.capture_region(with_region(rect(800, 0, 4, 4)));
    ASSERT_TRUE(region.ok());
    EXPECT_EQ(region->display.name, "display_1");
    EXPECT_EQ(current_capture_library(), fake);
  }
  EXPECT_NE(current_capture_library(), fake);
  EXPECT_EQ(current_capture_library()->short_name(), "x11");
  EXPECT_EQ(fake->calls, (std::vector<std::string>{"monitors", "monitors", "capture_monitor_region 7 0 0 4 4"}));
}

}  // namespace
}  // namespace kiv::driver_macos
