#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "commands/command_bodies.hpp"
#include "commands_fixtures.hpp"
#include "kiv/base/json.hpp"
#include "kiv/cli_invoke/commands/window.hpp"
#include "kiv/driver_macos/fake_capture_library.hpp"
#include "kiv/driver_overlay_common/components.hpp"

namespace kiv::cli_invoke::commands::window {
namespace {

using namespace kiv::cli_invoke::commands::testing;
using kiv::driver_common::AppSelector;
using kiv::driver_common::Capture;
using kiv::driver_common::Rect;
using kiv::driver_common::TextMatcher;
using kiv::driver_common::Window;
using kiv::driver_common::WindowSelector;
using kiv::driver_macos::native::NativeWindowCaptureRequest;
using kiv::driver_macos::native::NativeWindowCaptureResponse;
using kiv::driver_macos::native::NativeWindowListRequest;
using kiv::driver_macos::native::NativeWindowListResponse;
using Cells = std::vector<std::string>;
using Rows = std::vector<Cells>;

Window window(std::string id, std::optional<std::string> title, std::optional<std::string> app,
              std::optional<std::string> bundle, std::optional<std::uint32_t> pid, Rect frame, bool main,
              bool visible) {
  Window out;
  out.reference.id = std::move(id);
  out.title = std::move(title);
  out.app_name = std::move(app);
  out.app_bundle_id = std::move(bundle);
  out.process_id = pid;
  out.frame = frame;
  out.is_main = main;
  out.is_visible = visible;
  return out;
}

Window dialog() {
  return window("4194305", "KIV Dialog", "Xmessage", "Xmessage", 4242, {{100, 100}, {400, 200}}, false, true);
}

TEST(WindowRow, CellsOfCompactAndWideRows) {
  struct Case {
    Window window;
    Cells wide;
  };
  const Case cases[] = {
      {dialog(), {"4194305", "Xmessage", "KIV Dialog", "100,100 400x200", "Xmessage", "4242", "visible"}},
      // Absent or blank texts fall back; a blank title is still "untitled".
      {window("7", std::nullopt, std::nullopt, std::nullopt, std::nullopt, {{0, 0}, {0, 0}}, false, false),
       {"7", "unknown", "untitled", "0,0 0x0", "unknown", "unknown", "hidden"}},
      {window("8", "   ", " ", "\t", 1, {{10.5, 20}, {800, 600}}, true, true),
       {"8", "unknown", "untitled", "10,20 800x600", "unknown", "1", "main,visible"}},
      // Present texts are written untrimmed.
      {window("9", " Notes ", " App", "com.x ", 2, {{-1.5, 3.5}, {1, 1}}, true, false),
       {"9", " App", " Notes ", "-2,4 1x1", "com.x ", "2", "main,hidden"}},
  };
  for (const Case& c : cases) {
    const WindowRow row = WindowRow::from(c.window);
    EXPECT_EQ(WindowRow::cells(row, {std::nullopt, true}), c.wide);
    EXPECT_EQ(WindowRow::cells(row, {std::nullopt, false}), Cells(c.wide.begin(), c.wide.begin() + 4));
  }
}

TEST(WindowListReport, CompactAndWideTablesWithTheirWidthLimits) {
  const std::optional<std::uint64_t> none;
  struct Case {
    std::vector<Window> windows;
    std::string result;
  };
  const Case cases[] = {{{}, "0 window(s)"}, {{dialog()}, "1 window(s)"}, {{dialog(), dialog()}, "2 window(s)"}};
  for (const Case& c : cases) {
    InvokeReport report = window_list_report(c.windows);
    EXPECT_EQ(fields_of(report), (Fields{{"Result", c.result}}));
    ASSERT_EQ(report.tables.size(), 1u);
    ASSERT_EQ(report.wide_tables.size(), 1u);
    EXPECT_EQ(report.tables[0].headers, (Cells{"REF", "APP", "TITLE", "FRAME"}));
    EXPECT_EQ(report.tables[0].max_widths, (std::vector<std::optional<std::uint64_t>>{none, 18, 40, none}));
    EXPECT_EQ(report.wide_tables[0].headers, (Cells{"REF", "APP", "TITLE", "FRAME", "BUNDLE", "PID", "FLAGS"}));
    EXPECT_EQ(report.wide_tables[0].max_widths,
              (std::vector<std::optional<std::uint64_t>>{none, 18, 40, none, 32, none, none}));
    EXPECT_EQ(report.tables[0].rows.size(), c.windows.size());
    EXPECT_TRUE(report.sections.empty());
  }
}

TEST(ListWindowsOutput, ResultIsTheArrayOfWindows) {
  auto empty = list_windows_output({});
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(*empty->value, kiv::base::Json::array());
  EXPECT_TRUE(empty->artifacts.empty());

  auto one = list_windows_output({dialog()});
  ASSERT_TRUE(one.ok());
  EXPECT_EQ(kiv::base::to_json_compact(*one->value),
            R"([{"app_bundle_id":"Xmessage","app_name":"Xmessage","coordinate_space":"screen",)"
            R"("frame":{"origin":{"x":100.0,"y":100.0},"size":{"height":200.0,"width":400.0}},"is_main":false,)"
            R"("is_visible":true,"process_id":4242,"reference":{"id":"4194305"},"title":"KIV Dialog"}])");
}

TEST(WindowReportFields, PresentValuesOnlyAndUntrimmed) {
  struct Case {
    Window window;
    Fields fields;
  };
  const Case cases[] = {
      {dialog(),
       {{"Window ID", "4194305"},
        {"Window frame", "100,100 400x200"},
        {"Window title", "KIV Dialog"},
        {"Application", "Xmessage"},
        {"Bundle ID", "Xmessage"}}},
      {window("7", std::nullopt, std::nullopt, std::nullopt, 1, {{0, 0}, {5, 5}}, true, true),
       {{"Window ID", "7"}, {"Window frame", "0,0 5x5"}}},
      {window("8", "  ", "", std::nullopt, std::nullopt, {{0, 0}, {5, 5}}, true, true),
       {{"Window ID", "8"}, {"Window frame", "0,0 5x5"}, {"Window title", "  "}, {"Application", ""}}},
  };
  for (const Case& c : cases) EXPECT_EQ(fields_of(InvokeReport{window_report_fields(c.window), {}, {}, {}}), c.fields);
}

TEST(WindowSelectorFromInput, TargetAndTitle) {
  auto app = [](std::string bundle) {
    AppSelector selector;
    selector.bundle_id = TextMatcher::exact(std::move(bundle));
    return selector;
  };
  struct Case {
    std::optional<ExecutionTarget> target;
    ArgumentMap args;
    std::optional<std::string> title;
    WindowSelector expected;
  };
  const Case cases[] = {
      {std::nullopt, {}, std::nullopt, {std::nullopt, std::nullopt, true}},
      {ExecutionTarget::application("com.x"), {}, std::nullopt, {std::nullopt, app("com.x"), true}},
      // The map's target entry counts when there is no typed target, untrimmed.
      {std::nullopt, {{"target", " Xmessage"}}, std::nullopt, {std::nullopt, app(" Xmessage"), true}},
      {std::nullopt, {{"target", "  "}}, std::nullopt, {std::nullopt, std::nullopt, true}},
      // A blank title selects nothing; another is a substring, untrimmed.
      {ExecutionTarget::application("Xmessage"), {}, "   ", {std::nullopt, app("Xmessage"), true}},
      {std::nullopt, {}, " KIV", {TextMatcher::contains(" KIV"), std::nullopt, true}},
  };
  for (const Case& c : cases) {
    InvokeCommandInput input = input_for("window.capture", c.args);
    input.target = c.target;
    auto selector = window_selector(input, c.title);
    ASSERT_TRUE(selector.ok()) << selector.error();
    EXPECT_EQ(*selector, c.expected);
  }

  for (auto [target, message] : {std::pair{ExecutionTarget::window("123"), "window.capture requires an app: target, not window:"},
                                 std::pair{ExecutionTarget::display("1"), "window.capture requires an app: target, not display:"}}) {
    InvokeCommandInput input = input_for("window.capture");
    input.target = target;
    auto selector = window_selector(input, std::nullopt);
    ASSERT_FALSE(selector.ok());
    EXPECT_EQ(selector.error(), message);
  }
}

// The handlers over a scripted native listing and window capture.
class WindowCommand : public ::testing::Test {
 protected:
  void add_row(std::string app, std::int64_t pid, std::string bundle, std::int64_t number, std::string title,
               std::int64_t x, std::int64_t y, std::int64_t width, std::int64_t height) {
    listing.app_names.push_back(std::move(app));
    listing.owner_pids.push_back(pid);
    listing.owner_bundle_ids.push_back(std::move(bundle));
    listing.window_numbers.push_back(number);
    listing.layers.push_back(0);
    listing.titles.push_back(std::move(title));
    listing.x_values.push_back(x);
    listing.y_values.push_back(y);
    listing.width_values.push_back(width);
    listing.height_values.push_back(height);
  }

  kiv::driver_macos::WindowApi api() {
    kiv::driver_macos::WindowApiBackends backends;
    backends.list_windows = [this](const NativeWindowListRequest& request) {
      list_requests.push_back(request);
      return listing;
    };
    backends.capture_window_image = [this](const NativeWindowCaptureRequest& request) {
      captured_ids.push_back(request.window_id);
      NativeWindowCaptureResponse response;
      response.image_width = 400;
      response.image_height = 200;
      response.rgba_bytes.assign(400 * 200 * 4, 0x7f);
      return response;
    };
    backends.capture_library = library;
    return kiv::driver_macos::WindowApi(std::move(backends));
  }

  NativeWindowListResponse listing;
  std::vector<NativeWindowListRequest> list_requests;
  std::vector<std::int64_t> captured_ids;
  std::shared_ptr<kiv::driver_macos::FakeCaptureLibrary> library =
      std::make_shared<kiv::driver_macos::FakeCaptureLibrary>();
  ScriptedOverlay overlay;
};

TEST_F(WindowCommand, ListOfAnEmptyDesktop) {
  auto outcome = list_windows_body(input_for("window.list"), api());
  ASSERT_TRUE(outcome.ok()) << outcome.error().message;
  EXPECT_EQ(*outcome->value, kiv::base::Json::array());
  EXPECT_EQ(fields_of(*outcome->report), (Fields{{"Result", "0 window(s)"}}));
  EXPECT_TRUE(outcome->report->tables[0].rows.empty());
}

TEST_F(WindowCommand, ListShowsEveryRowInOrder) {
  add_row("Xmessage", 4242, "Xmessage", 4194305, "KIV Dialog", 100, 100, 400, 200);
  add_row("XTerm", 77, "XTerm", 6291470, "", 0, 0, 0, 0);
  auto outcome = list_windows_body(input_for("window.list"), api());
  ASSERT_TRUE(outcome.ok()) << outcome.error().message;
  EXPECT_EQ(cells_of(outcome->report->wide_tables[0]),
            (Rows{{"4194305", "Xmessage", "KIV Dialog", "100,100 400x200", "Xmessage", "4242", "visible"},
                  {"6291470", "XTerm", "untitled", "0,0 0x0", "XTerm", "77", "hidden"}}));
}

TEST_F(WindowCommand, ListingFailureIsTheCommandsFailure) {
  listing.error_message = "no window server";
  const std::pair<FailureCode, std::string> expected{
      FailureCode::CommandFailed,
      "macos native list_windows failed: no window server; recovery=retry or run kiv doctor"};
  EXPECT_EQ(failure_of(list_windows_body(input_for("window.list"), api())), expected);
  EXPECT_EQ(failure_of(capture_window_body(input_for("window.capture"), api(), overlay.show())), expected);
}

TEST_F(WindowCommand, DryRunsResolveNothing) {
  add_row("Xmessage", 4242, "Xmessage", 4194305, "KIV Dialog", 100, 100, 400, 200);
  for (const char* id : {"window.list", "window.capture"}) {
    InvokeCommandInput input = input_for(id, {{"overlay", "no"}});
    input.dry_run = true;
    InvokeOutcome outcome = std::string(id) == "window.list"
                                ? list_windows_body(std::move(input), api())
                                : capture_window_body(std::move(input), api(), overlay.show());
    EXPECT_TRUE(is_empty_output(outcome)) << id;
  }
  EXPECT_TRUE(list_requests.empty());
  EXPECT_TRUE(overlay.shown.empty());
}

TEST_F(WindowCommand, CaptureWithoutAnyWindowFindsNoMainWindow) {
  EXPECT_EQ(failure_of(capture_window_body(input_for("window.capture"), api(), overlay.show())),
            std::make_pair(FailureCode::CommandFailed, std::string("main visible window was not found")));
  EXPECT_TRUE(captured_ids.empty());
}

TEST_F(WindowCommand, CaptureByTitleReportsTheWindowAndFramesIt) {
  add_row("Xmessage", 4242, "Xmessage", 4194305, "KIV Dialog", 100, 100, 400, 200);
  auto outcome = capture_window_body(input_for("window.capture", {{"title", "KIV"}}), api(), overlay.show());
  ASSERT_TRUE(outcome.ok()) << outcome.error().message;
  EXPECT_EQ(captured_ids, (std::vector<std::int64_t>{4194305}));
  EXPECT_EQ(fields_of(*outcome->report), (Fields{{"Window ID", "4194305"},
                                                 {"Window frame", "100,100 400x200"},
                                                 {"Window title", "KIV Dialog"},
                                                 {"Application", "Xmessage"},
                                                 {"Bundle ID", "Xmessage"},
                                                 {"Pixel size", "400x200"},
                                                 {"Overlay", "shown (1 layers)"}}));
  EXPECT_EQ(outcome->value->at("window").at("reference").at("id"), "4194305");
  EXPECT_EQ(kiv::base::to_json_compact(outcome->value->at("capture").at("pixel_dimensions")),
            R"({"height":200,"width":400})");
  EXPECT_TRUE(outcome->value->at("capture").at("fallback_reason").is_null());

  ASSERT_EQ(overlay.shown.size(), 1u);
  kiv::driver_overlay_common::CaptureFrame frame = kiv::driver_overlay_common::CaptureFrame::around({100, 100, 400, 200});
  frame.label = "KIV Dialog";
  EXPECT_EQ(overlay.shown[0], kiv::driver_overlay_common::Overlay{}.with_layer(frame));
  EXPECT_EQ(overlay.options[0], kiv::driver_overlay::presentation_options(kiv::driver_overlay::kCaptureOverlayHold));
}

TEST_F(WindowCommand, UntitledWindowIsFramedAsSelectedWindow) {
  add_row("Xmessage", 4242, "Xmessage", 4194305, "", 100, 100, 400, 200);
  auto outcome = capture_window_body(input_for("window.capture", {{"target", "Xmessage"}}), api(), overlay.show());
  ASSERT_TRUE(outcome.ok()) << outcome.error().message;
  ASSERT_EQ(overlay.shown.size(), 1u);
  EXPECT_TRUE(outcome->value->at("window").at("title").is_null());
  kiv::driver_overlay_common::CaptureFrame frame = kiv::driver_overlay_common::CaptureFrame::around({100, 100, 400, 200});
  frame.label = "selected window";
  EXPECT_EQ(overlay.shown[0], kiv::driver_overlay_common::Overlay{}.with_layer(frame));
}

TEST_F(WindowCommand, InvalidOverlaySwitchFailsAfterTheCapture) {
  add_row("Xmessage", 4242, "Xmessage", 4194305, "KIV Dialog", 100, 100, 400, 200);
  auto outcome = capture_window_body(input_for("window.capture", {{"overlay", "maybe"}}), api(), overlay.show());
  EXPECT_EQ(failure_of(outcome),
            std::make_pair(FailureCode::CommandFailed,
                           std::string("window.capture received invalid --overlay value \"maybe\": provided string "
                                       "was not `true` or `false`")));
  EXPECT_EQ(captured_ids, (std::vector<std::int64_t>{4194305}));
  EXPECT_TRUE(overlay.shown.empty());
}

}  // namespace
}  // namespace kiv::cli_invoke::commands::window
