// Decoding the native window listing, mapping rows to windows, and window
// numbers.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <variant>

#include "kiv/driver_macos/native/platform_access.hpp"
#include "kiv/driver_macos/window_api.hpp"
#include "kiv/platform/fake_platform.hpp"
#include "session_window_fakes.hpp"

namespace kiv::driver_macos {
namespace {

using kiv::driver_common::CoordinateSpace;
using kiv::driver_common::DriverError;
using kiv::driver_common::Window;
using native::NativeWindowListResponse;
using test::listing;
using test::Row;

const std::vector<Row> kTwoRows = {
    {"Editor", "com.x.editor", "Notes", 11, 100, 0, 10, 20, 300, 200},
    {"Viewer", "", "", 12, 200, 3, -5, 0, 640, 480},
};

TEST(SessionWindowList, DecodesEveryColumnInOrder) {
  auto response = listing(kTwoRows, "Editor", "com.x.editor", "Notes");
  auto snapshot = native::window::decode_window_response(response);
  ASSERT_TRUE(snapshot.ok()) << snapshot.error();
  EXPECT_EQ(snapshot->frontmost_app_name, "Editor");
  EXPECT_EQ(snapshot->frontmost_app_bundle_id, "com.x.editor");
  EXPECT_EQ(snapshot->frontmost_window_title, "Notes");
  EXPECT_EQ(snapshot->observed_at, "2026-01-01T00:00:00Z");
  ASSERT_EQ(snapshot->windows.size(), 2u);
  EXPECT_EQ(snapshot->windows[1], (types::ObservedWindow{"Viewer", "", "", 12, 200, 3, -5, 0, 640, 480}));
  EXPECT_EQ(snapshot->windows[0].to_window_ref(),
            (types::WindowRef{"com.x.editor", "Editor", "Notes", 11, 100, 10, 20, 300, 200, 0}));
}

TEST(SessionWindowList, AnyShortColumnIsMismatched) {
  using Column = std::function<void(NativeWindowListResponse&)>;
  const std::pair<const char*, Column> columns[] = {
      {"owner_pids", [](auto& r) { r.owner_pids.pop_back(); }},
      {"owner_bundle_ids", [](auto& r) { r.owner_bundle_ids.pop_back(); }},
      {"window_numbers", [](auto& r) { r.window_numbers.pop_back(); }},
      {"layers", [](auto& r) { r.layers.pop_back(); }},
      {"titles", [](auto& r) { r.titles.pop_back(); }},
      {"x_values", [](auto& r) { r.x_values.pop_back(); }},
      {"y_values", [](auto& r) { r.y_values.pop_back(); }},
      {"width_values", [](auto& r) { r.width_values.pop_back(); }},
      {"height_values", [](auto& r) { r.height_values.pop_back(); }},
      {"app_names longer", [](auto& r) { r.app_names.push_back("extra"); }},
  };
  for (const auto& [name, shorten] : columns) {
    SCOPED_TRACE(name);
    auto response = listing(kTwoRows);
    shorten(response);
    auto snapshot = native::window::decode_window_response(response);
    ASSERT_FALSE(snapshot.ok());
    EXPECT_EQ(snapshot.error(), "native window response had mismatched vector lengths");
  }
}

TEST(SessionWindowList, AnErrorMessageFailsEvenWithCompleteColumns) {
  auto response = listing(kTwoRows);
  response.error_message = "window server unavailable";
  auto snapshot = native::window::decode_window_response(response);
  ASSERT_FALSE(snapshot.ok());
  EXPECT_EQ(snapshot.error(),
            "macos native list_windows failed: window server unavailable; recovery=retry or run kiv doctor");

  response.recovery_hint = "start the desktop";
  response.titles.pop_back();  // the message comes first
  EXPECT_EQ(native::window::decode_window_response(response).error(),
            "macos native list_windows failed: window server unavailable; recovery=start the desktop");
}

struct MappingCase {
  const char* name;
  Row row;
  std::function<void(const Window&)> check;
};

TEST(SessionWindowList, RowsMapToWindows) {
  const MappingCase cases[] = {
      {"plain row", {"Editor", "com.x", "Notes", 42, 77, 0, 10, 20, 300, 200},
       [](const Window& w) {
         EXPECT_EQ(w.reference.id, "42");
         EXPECT_EQ(w.title, "Notes");
         EXPECT_EQ(w.app_name, "Editor");
         EXPECT_EQ(w.app_bundle_id, "com.x");
         EXPECT_EQ(w.process_id, 77u);
         EXPECT_EQ(w.frame, (kiv::driver_common::Rect{{10, 20}, {300, 200}}));
         EXPECT_EQ(w.coordinate_space, CoordinateSpace::screen());
         EXPECT_FALSE(w.is_main);
         EXPECT_TRUE(w.is_visible);
       }},
      {"negative pid", {"A", "", "", 1, -1, 0, 0, 0, 5, 5}, [](const Window& w) { EXPECT_EQ(w.process_id, std::nullopt); }},
      {"pid 2^32", {"A", "", "", 1, 4294967296, 0, 0, 0, 5, 5},
       [](const Window& w) { EXPECT_EQ(w.process_id, std::nullopt); }},
      {"pid 2^32-1", {"A", "", "", 1, 4294967295, 0, 0, 0, 5, 5},
       [](const Window& w) { EXPECT_EQ(w.process_id, 4294967295u); }},
      {"pid 0", {"A", "", "", 1, 0, 0, 0, 0, 5, 5}, [](const Window& w) { EXPECT_EQ(w.process_id, 0u); }},
      {"width 0", {"A", "", "", 1, 1, 0, 0, 0, 0, 5}, [](const Window& w) { EXPECT_FALSE(w.is_visible); }},
      {"height -1", {"A", "", "", 1, 1, 0, 0, 0, 5, -1}, [](const Window& w) { EXPECT_FALSE(w.is_visible); }},
      {"2x2", {"A", "", "", 1, 1, 0, 0, 0, 2, 2}, [](const Window& w) { EXPECT_TRUE(w.is_visible); }},
      {"empty texts are absent", {"", "", "", -7, 1, 0, 0, 0, 2, 2},
       [](const Window& w) {
         EXPECT_EQ(w.reference.id, "-7");
         EXPECT_EQ(w.title, std::nullopt);
         EXPECT_EQ(w.app_name, std::nullopt);
         EXPECT_EQ(w.app_bundle_id, std::nullopt);
       }},
      {"a title of one space stays", {"A", " ", " ", 1, 1, 0, 0, 0, 2, 2},
       [](const Window& w) {
         EXPECT_EQ(w.title, " ");
         EXPECT_EQ(w.app_bundle_id, " ");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::ScriptedLister lister{{listing({c.row})}, {}};
    auto windows = WindowApi({lister.lister(), {}, {}, {}}).list();
    ASSERT_TRUE(windows.ok()) << windows.error().to_string();
    ASSERT_EQ(windows->size(), 1u);
    c.check(windows->front());
    EXPECT_EQ(windows->front(), window_from_observed(native::window::decode_window_response(listing({c.row}))->windows[0]));
  }
  auto row = native::window::decode_window_response(listing({cases[0].row}))->windows[0];
  EXPECT_TRUE(window_from_observed(row, true).is_main);
  EXPECT_TRUE(window_from_native_ref(row.to_window_ref(), true).is_main);
}

TEST(SessionWindowList, ListsEveryRowUnfilteredWithOneFullRequest) {
  test::ScriptedLister lister{{listing(kTwoRows)}, {}};
  auto windows = WindowApi({lister.lister(), {}, {}, {}}).list();
  ASSERT_TRUE(windows.ok());
  ASSERT_EQ(windows->size(), 2u);
  EXPECT_EQ((*windows)[0].reference.id, "11");
  EXPECT_EQ((*windows)[1].reference.id, "12");
  ASSERT_EQ(lister.requests.size(), 1u);
  EXPECT_EQ(lister.requests[0], (native::NativeWindowListRequest{256, ""}));

  test::ScriptedLister empty{{listing({})}, {}};
  auto none = WindowApi({empty.lister(), {}, {}, {}}).list();
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none->empty());
}

TEST(SessionWindowList, ListingFailuresAreBackend) {
  auto failed = listing(kTwoRows);
  failed.error_message = "boom";
  auto mismatched = listing(kTwoRows);
  mismatched.layers.clear();
  const std::pair<NativeWindowListResponse, std::string> cases[] = {
      {failed, "macos native list_windows failed: boom; recovery=retry or run kiv doctor"},
      {mismatched, "native window response had mismatched vector lengths"},
  };
  for (const auto& [response, text] : cases) {
    test::ScriptedLister lister{{response}, {}};
    auto windows = WindowApi({lister.lister(), {}, {}, {}}).list();
    ASSERT_FALSE(windows.ok());
    EXPECT_EQ(windows.error(), DriverError::backend(text));
  }
}

TEST(SessionWindowList, WindowNumbers) {
  const std::pair<const char*, std::variant<std::int64_t, std::string>> cases[] = {
      {"42", std::int64_t{42}},
      {"-7", std::int64_t{-7}},
      {"+9", std::int64_t{9}},
      {" 42", "window ref  42 was not a native macOS window id: invalid digit found in string"},
      {"42 ", "window ref 42  was not a native macOS window id: invalid digit found in string"},
      {"window_12", "window ref window_12 was not a native macOS window id: invalid digit found in string"},
      {"9223372036854775808",
       "window ref 9223372036854775808 was not a native macOS window id: number too large to fit in target type"},
      {"-9223372036854775809",
       "window ref -9223372036854775809 was not a native macOS window id: number too small to fit in target type"},
      {"", "window is missing a native macOS window id"},
      {"  ", "window is missing a native macOS window id"},
  };
  for (const auto& [id, expected] : cases) {
    SCOPED_TRACE(id);
    Window window;
    window.reference.id = id;
    auto number = window_number(window);
    if (std::holds_alternative<std::int64_t>(expected)) {
      ASSERT_TRUE(number.ok()) << number.error().to_string();
      EXPECT_EQ(*number, std::get<std::int64_t>(expected));
    } else {
      ASSERT_FALSE(number.ok());
      EXPECT_EQ(number.error(), DriverError::invalid_input(std::get<std::string>(expected)));
    }
  }
}

// The default facade goes through the bridge to the installed desktop.
TEST(SessionWindowList, TheBridgeListsTheDesktopsWindows) {
  auto fake = std::make_shared<kiv::platform::FakePlatform>();
  kiv::platform::WindowInfo info;
  info.id = 77;
  info.owner_pid = 4321;
  info.app = {"Xmessage", "Xmessage"};
  info.title = "KIV Dialog";
  info.frame = {100, 100, 400, 200};
  fake->add_window(info);
  native::install_platform(fake);
  auto windows = WindowApi().list();
  native::install_platform(nullptr);
  ASSERT_TRUE(windows.ok()) << windows.error().to_string();
  ASSERT_EQ(windows->size(), 1u);
  const Window& w = windows->front();
  EXPECT_EQ(w.reference.id, "77");
  EXPECT_EQ(w.title, "KIV Dialog");
  EXPECT_EQ(w.app_name, "Xmessage");
  EXPECT_EQ(w.process_id, 4321u);
  EXPECT_EQ(w.frame, (kiv::driver_common::Rect{{100, 100}, {400, 200}}));

  auto without = WindowApi().list();
  ASSERT_FALSE(without.ok());
  EXPECT_EQ(without.error().to_string().rfind("macos native list_windows failed: ", 0), 0u);
}

}  // namespace
}  // namespace kiv::driver_macos
