// Window listing, display listing and bundle lookups on the fake desktop.

#include <gtest/gtest.h>

#include <regex>

#include "kiv/driver_macos/native/bridge.hpp"
#include "native/window_common.hpp"
#include "native_window_fixtures.hpp"

namespace kiv::driver_macos::native::testing {
namespace {

using kiv::platform::DisplayInfo;
using kiv::platform::ErrorKind;
using kiv::platform::FakeCall;

const std::regex kTimestamp("^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z$");

void expectEqualColumns(const NativeWindowListResponse& r) {
  const std::size_t n = r.window_numbers.size();
  for (std::size_t size : {r.app_names.size(), r.owner_pids.size(), r.owner_bundle_ids.size(), r.layers.size(),
                           r.titles.size(), r.x_values.size(), r.y_values.size(), r.width_values.size(),
                           r.height_values.size()}) {
    EXPECT_EQ(size, n);
  }
}

// Front to back: a transparent and a one-point-wide window (never listed),
// two windows of a browser, a terminal window without a name, and a window
// of an unknown owner.
class WindowListing : public ::testing::Test {
 protected:
  void SetUp() override {
    fake->add_window(fakeWindow(60, 0, "", "org.example.orphan", "orphan"));
    fake->add_window(fakeWindow(50, parentPid(), "Terminal", "com.example.term", std::nullopt));
    fake->add_window(fakeWindow(20, selfPid(), "Browser", "org.example.browser", "Second"));
    fake->add_window(fakeWindow(10, selfPid(), "Browser", "org.example.browser", " Main\n",
                                {-10.5, 20.4, 100.5, 200.5}));
    fake->add_window(fakeWindow(4, 0, "Thin", "", "thin", {0, 0, 1.4, 300}));
    fake->add_window(fakeWindow(3, 0, "Ghost", "", "ghost")).alpha = 0;
  }

  NativeWindowListResponse list(std::int64_t limit, const std::string& filter) {
    auto response = bridge::list_windows(NativeWindowListRequest{limit, filter});
    expectEqualColumns(response);
    EXPECT_TRUE(std::regex_match(response.observed_at, kTimestamp)) << response.observed_at;
    return response;
  }

  InstalledFake fake;
};

TEST_F(WindowListing, LimitAndFilterChooseTheRows) {
  struct Case {
    std::int64_t limit;
    std::string filter;
    std::vector<std::int64_t> windows;
  };
  const Case cases[] = {
      {50, "", {10, 20, 50, 60}},
      {0, "", {10}},
      {-5, "", {10}},
      {2, "", {10, 20}},  // the hidden windows in front do not count
      {50, "   ", {10, 20, 50, 60}},
      {50, "  BROW\n", {10, 20}},            // name containment, any case
      {50, "COM.EXAMPLE.TERM", {50}},        // bundle identifier equality, any case
      {50, "com.example", {}},               // a bundle prefix is not a match
      {50, "unknown", {60}},                 // the default owner name
      {50, "ghost", {}},                     // transparent
      {50, "thin", {}},                      // one point wide after rounding
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("limit " + std::to_string(c.limit) + " filter '" + c.filter + "'");
    auto response = list(c.limit, c.filter);
    EXPECT_EQ(response.window_numbers, c.windows);
    EXPECT_FALSE(response.error_message.has_value());
  }
}

TEST_F(WindowListing, RowsCarryOwnerTitleAndRoundedFrame) {
  auto r = list(50, "");
  ASSERT_EQ(r.window_numbers.size(), 4u);
  EXPECT_EQ(r.app_names, (std::vector<std::string>{"Browser", "Browser", "Terminal", "Unknown"}));
  EXPECT_EQ(r.owner_pids, (std::vector<std::int64_t>{selfPid(), selfPid(), parentPid(), 0}));
  // Each window's own bundle identifier, also for an owner that is not a
  // known process.
  EXPECT_EQ(r.owner_bundle_ids, (std::vector<std::string>{"org.example.browser", "org.example.browser",
                                                          "com.example.term", "org.example.orphan"}));
  EXPECT_EQ(r.titles, (std::vector<std::string>{"Main", "Second", "", "orphan"}));
  EXPECT_EQ(r.x_values[0], -11);
  EXPECT_EQ(r.y_values[0], 20);
  EXPECT_EQ(r.width_values[0], 101);
  EXPECT_EQ(r.height_values[0], 201);
  EXPECT_EQ(r.layers, (std::vector<std::int64_t>{0, 0, 0, 0}));
}

TEST_F(WindowListing, FrontmostTitleComesFromTheFirstRowOfTheFrontmostApplication) {
  struct Case {
    std::optional<WindowId> focused;
    std::string filter;
    std::string name, bundle, title;
  };
  const Case cases[] = {
      // By bundle identifier: the first row of the application, not the focused window.
      {20, "", "Browser", "org.example.browser", "Main"},
      {50, "", "Terminal", "com.example.term", ""},
      // The frontmost application's windows are filtered out.
      {20, "term", "Browser", "org.example.browser", ""},
      // Nothing is frontmost: no row has the empty bundle identifier or
      // owner name, so there is no title.
      {std::nullopt, "", "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    fake->desktop().focused = c.focused;
    auto r = list(50, c.filter);
    EXPECT_EQ(r.frontmost_app_name, c.name);
    EXPECT_EQ(r.frontmost_app_bundle_id, c.bundle);
    EXPECT_EQ(r.frontmost_window_title, c.title);
  }
}

TEST_F(WindowListing, FrontmostFallsBackToTheOwnerName) {
  // The focused window is not listed (one point wide): no row carries its
  // bundle identifier, so the first row with its owner name answers.
  fake->desktop().windows.push_back(
      fakeWindow(80, parentPid(), "Browser", "org.example.elsewhere", "Notes", {0, 0, 1.4, 300}));
  fake->desktop().focused = 80;
  auto r = list(50, "");
  EXPECT_EQ(r.frontmost_app_bundle_id, "org.example.elsewhere");
  EXPECT_EQ(r.frontmost_window_title, "Main");

  // The bundle identifier is asked first, even when an earlier row has the name.
  fake->desktop().windows.back().app.bundle_id = "com.example.term";
  for (auto& w : fake->desktop().windows) {
    if (w.id == 50) w.title = "Term";
  }
  auto r2 = list(50, "");
  EXPECT_EQ(r2.frontmost_app_name, "Browser");
  EXPECT_EQ(r2.frontmost_window_title, "Term");
}

TEST_F(WindowListing, AnUnreadableDesktopIsAFailureNotAnEmptyList) {
  fake->fail(FakeCall::list_windows,
             {ErrorKind::unavailable, "cannot open X display (unset)", "set DISPLAY to a running X server and retry"});
  auto r = list(5, "");
  EXPECT_EQ(r.error_message, "cannot open X display (unset)");
  EXPECT_EQ(r.recovery_hint, "set DISPLAY to a running X server and retry");
  EXPECT_TRUE(r.window_numbers.empty());
}

TEST(WindowListingWithoutPlatform, SaysSo) {
  install_platform(nullptr);
  auto r = bridge::list_windows(NativeWindowListRequest{5, ""});
  EXPECT_EQ(r.error_message, std::string(kNoPlatformMessage));
  EXPECT_EQ(r.recovery_hint, std::string(kNoPlatformRecovery));
  expectEqualColumns(r);
}

DisplayInfo display(std::uint32_t id, bool main, Rect bounds, Rect visible, double scale) {
  DisplayInfo d;
  d.id = id;
  d.main = main;
  d.bounds = bounds;
  d.visible_bounds = visible;
  d.scale = scale;
  return d;
}

TEST(DisplayListing, ReportsEachDisplayRoundedAndScaled) {
  InstalledFake fake;
  fake->desktop().displays = {
      display(7, true, {0, 0, 1440, 900}, {0, 25, 1440, 795}, 2.0),
      display(9, false, {1440, -200.5, 1001, 1024}, {1440, -200.5, 1001, 1024}, 1.5),
  };
  fake->desktop().displays[1].built_in = true;
  auto r = bridge::list_displays();
  EXPECT_FALSE(r.error_message.has_value());
  EXPECT_TRUE(std::regex_match(r.captured_at, kTimestamp));
  EXPECT_EQ(r.ids, (std::vector<std::int64_t>{7, 9}));
  EXPECT_EQ(r.main_flags, (std::vector<bool>{true, false}));
  EXPECT_EQ(r.built_in_flags, (std::vector<bool>{false, true}));
  EXPECT_EQ(r.bounds_x_values, (std::vector<std::int64_t>{0, 1440}));
  EXPECT_EQ(r.bounds_y_values, (std::vector<std::int64_t>{0, -201}));
  EXPECT_EQ(r.bounds_width_values, (std::vector<std::int64_t>{1440, 1001}));
  EXPECT_EQ(r.bounds_height_values, (std::vector<std::int64_t>{900, 1024}));
  EXPECT_EQ(r.visible_y_values, (std::vector<std::int64_t>{25, -201}));
  EXPECT_EQ(r.visible_height_values, (std::vector<std::int64_t>{795, 1024}));
  EXPECT_EQ(r.scale_factors, (std::vector<double>{2.0, 1.5}));
  // 1001 × 1.5 = 1501.5, rounded away from zero.
  EXPECT_EQ(r.pixel_width_values, (std::vector<std::int64_t>{2880, 1502}));
  EXPECT_EQ(r.pixel_height_values, (std::vector<std::int64_t>{1800, 1536}));
}

TEST(DisplayListing, NoDisplayGivesEmptyListsAndAnUnreadableDesktopAFailure) {
  InstalledFake fake;
  auto empty = bridge::list_displays();
  EXPECT_FALSE(empty.error_message.has_value());
  EXPECT_TRUE(empty.ids.empty() && empty.scale_factors.empty() && empty.pixel_height_values.empty());
  EXPECT_TRUE(std::regex_match(empty.captured_at, kTimestamp));

  fake->fail(FakeCall::list_displays, {ErrorKind::unavailable, "cannot open X display :5", "set DISPLAY"});
  auto failed = bridge::list_displays();
  EXPECT_EQ(failed.error_message, "cannot open X display :5");
  EXPECT_EQ(failed.recovery_hint, "set DISPLAY");
  EXPECT_TRUE(failed.ids.empty());
}

TEST(Rounding, HalvesGoAwayFromZero) {
  struct Case {
    double value;
    std::int64_t rounded;
  };
  for (auto c : {Case{1501.5, 1502}, Case{-10.5, -11}, Case{20.4, 20}, Case{-0.4, 0}, Case{0.5, 1}, Case{2.5, 3}}) {
    EXPECT_EQ(nativeRound(c.value), c.rounded) << c.value;
  }
}

TEST(Trimming, RemovesWhiteSpaceAndLineBreaksAtTheEndsOnly) {
  struct Case {
    std::string text, trimmed;
  };
  const Case cases[] = {
      {"", ""},
      {" \t\r\n", ""},
      {"\n a\tb \r", "a\tb"},                          // inner characters kept
      {"\xc2\xa0x\xe3\x80\x80", "x"},                 // no-break and ideographic spaces
      {"\xe2\x80\xa8line\xc2\x85", "line"},           // line and next-line separators
      {"caf\xc3\xa9 \xe2\x80\x83", "caf\xc3\xa9"},  // a letter before an em space stays whole
  };
  for (const auto& c : cases) EXPECT_EQ(nativeTrim(c.text), c.trimmed);
}

TEST(BundleIdsByPid, KeepsRequestOrderAndLeavesOutWhatHasNoBundle) {
  InstalledFake fake;
  fake->add_window(fakeWindow(1, selfPid(), "Tests", "org.example.tests", "t"));
  fake->add_window(fakeWindow(2, parentPid(), "Shell", "", "s"));  // no bundle identifier
  const ProcessId gone = exitedPid();
  fake->add_window(fakeWindow(3, gone, "Gone", "org.example.gone", "g"));
  auto r = bridge::bundle_ids_by_pid(
      NativeBundleIdsByPidRequest{{selfPid(), 0, -5, 2147483648LL, parentPid(), gone, 999999, selfPid()}});
  EXPECT_FALSE(r.error_message.has_value());
  EXPECT_EQ(r.pids, (std::vector<std::int64_t>{selfPid(), selfPid()}));
  EXPECT_EQ(r.bundle_ids, (std::vector<std::string>{"org.example.tests", "org.example.tests"}));
}

TEST(BundleIdsByPid, AskNothingOfTheDesktopWithoutCandidatesAndReportItsFailure) {
  InstalledFake fake;
  fake->fail(FakeCall::running_applications, {ErrorKind::unavailable, "cannot open X display (unset)", "set it"});
  auto none = bridge::bundle_ids_by_pid(NativeBundleIdsByPidRequest{{0, -1}});
  EXPECT_FALSE(none.error_message.has_value());
  EXPECT_TRUE(none.pids.empty() && none.bundle_ids.empty());

  auto failed = bridge::bundle_ids_by_pid(NativeBundleIdsByPidRequest{{selfPid()}});
  EXPECT_EQ(failed.error_message, "cannot open X display (unset)");
  EXPECT_TRUE(failed.pids.empty() && failed.bundle_ids.empty());
}

}  // namespace
}  // namespace kiv::driver_macos::native::testing
