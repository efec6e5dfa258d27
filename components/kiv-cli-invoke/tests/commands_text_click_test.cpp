// screen.clickText and window.clickText over a scripted capture, a scripted
// recogniser and recording input calls.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "commands/command_bodies.hpp"
#include "commands_fixtures.hpp"
#include "listed_window.hpp"
#include "kiv/base/json.hpp"
#include "kiv/cli_invoke/commands/screen.hpp"
#include "kiv/cli_invoke/commands/window.hpp"
#include "kiv/driver_macos/fake_capture_library.hpp"
#include "kiv/driver_macos/recording_input_calls.hpp"
#include "kiv/tracing/context.hpp"
#include "kiv/tracing/dispatch.hpp"
#include "kiv/tracing/store.hpp"

namespace kiv::cli_invoke::commands {
namespace {

using namespace kiv::cli_invoke::commands::testing;
using kiv::driver_common::DriverError;
using kiv::driver_common::OcrMatch;
using kiv::driver_common::Rect;
using kiv::driver_macos::native::NativeOcrRgbaRequest;
using kiv::driver_macos::native::NativeOcrTextResponse;
using Lines = std::vector<std::string>;

// Keeps the purpose of every artifact.
class PurposeStore final : public kiv::tracing::TracingStore {
 public:
  kiv::base::Status<kiv::tracing::StoreError> write(const kiv::tracing::TraceRecord&) override { return kiv::base::Ok{}; }
  kiv::base::Result<kiv::tracing::ArtifactMetadata, kiv::tracing::StoreError> write_artifact(
      kiv::tracing::ArtifactRequest request) override {
    while (auto chunk = request.source->next_chunk(1 << 16)) {
      if (chunk->empty()) break;
    }
    std::lock_guard lock(mutex_);
    purposes_.push_back(request.purpose.str());
    return request.metadata();
  }
  kiv::base::Status<kiv::tracing::StoreError> flush() override { return kiv::base::Ok{}; }

  Lines purposes() {
    std::lock_guard lock(mutex_);
    return purposes_;
  }

 private:
  std::mutex mutex_;
  Lines purposes_;
};

template <typename F>
auto run_recorded(const std::shared_ptr<PurposeStore>& store, F body) {
  auto dispatch = kiv::tracing::DispatchBuilder().tracing_store(store).build().value();
  auto outcome = kiv::tracing::with_default(
      dispatch, [&] { return kiv::tracing::Context::root(kiv::tracing::RunId::generate()).in_scope(body); });
  (void)dispatch.flush();
  return outcome;
}

// One row per line, 40x8 pixels at (20, 30 + 10 i).
NativeOcrTextResponse rows_of(const Lines& lines) {
  NativeOcrTextResponse response;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const auto at = static_cast<std::int64_t>(i);
    response.match_indices.push_back(at);
    response.texts.push_back(lines[i]);
    response.confidences.push_back(0.875);
    response.x_values.push_back(20);
    response.y_values.push_back(30 + 10 * at);
    response.width_values.push_back(40);
    response.height_values.push_back(8);
  }
  return response;
}

std::pair<double, double> xy(const kiv::base::Json& point) {
  return {point.at("x").get<double>(), point.at("y").get<double>()};
}

struct NoForeground final : kiv::driver_macos::foreground::ForegroundControl {
  kiv::base::Status<kiv::driver_common::DriverError> bring_to_front(
      const kiv::driver_macos::foreground::ForegroundRequest&) override {
    return kiv::base::Ok{};
  }
  kiv::base::Status<std::string> check_activation() override { return kiv::base::Ok{}; }
};

const Fields kDeliveredOnScreen{{"Delivery", "delivered"},
                                {"Verification", "delivery_only"},
                                {"Path", "foreground_system_events"},
                                {"Attempts", "1"},
                                {"Mouse disturbance", "temporary"},
                                {"Focus disturbance", "unknown"},
                                {"Clipboard disturbance", "none"}};

// The screen: a 64x48 display, captured by a fake.
class ScreenTextClick : public ::testing::Test {
 protected:
  ScreenTextClickBackends backends() {
    return ScreenTextClickBackends{
        [this]() -> kiv::base::Result<kiv::driver_common::DisplayCapture, DriverError> {
          ++captures;
          if (capture_fails) return kiv::base::err(DriverError::backend("display went away"));
          kiv::driver_common::DisplayCapture captured;
          captured.display.id = "1";
          captured.capture.bounds = Rect{{0, 0}, {64, 48}};
          captured.capture.image.width = 64;
          captured.capture.image.height = 48;
          captured.capture.image.pixels.assign(64 * 48 * 4, 7);
          return captured;
        },
        kiv::driver_macos::VisionApi([this](const NativeOcrRgbaRequest&) { return rows_of(lines); }),
        kiv::driver_macos::InputApi(kiv::driver_macos::session::InputBackends{calls, nullptr})};
  }

  InvokeOutcome run(InvokeCommandInput input) { return click_screen_text_body(std::move(input), backends()); }

  Lines lines{"Please LOGIN now", "Logout", "login"};
  bool capture_fails = false;
  std::size_t captures = 0;
  std::shared_ptr<kiv::driver_macos::RecordingInputCalls> calls =
      std::make_shared<kiv::driver_macos::RecordingInputCalls>();
};

TEST_F(ScreenTextClick, ClicksTheCentreOfTheFirstMatchAndRecordsBoth) {
  auto store = std::make_shared<PurposeStore>();
  auto outcome = run_recorded(store, [&] { return run(input_for("screen.clickText", {{"query", "LOGIN"}})); });
  ASSERT_TRUE(outcome.ok()) << outcome.error().message;
  EXPECT_EQ(calls->log(), Lines{"click_point 40 34 0 1 0"});
  Fields expected{{"Result", "2 text match(es)"}};
  expected.insert(expected.end(), kDeliveredOnScreen.begin(), kDeliveredOnScreen.end());
  expected.emplace_back("Click point", "40,34");
  EXPECT_EQ(fields_of(*outcome->report), expected);
  const auto rows = cells_of(outcome->report->tables[0]);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0][0], "*");
  EXPECT_EQ(rows[1][0], "");
  EXPECT_EQ(outcome->value->at("matches").at("matches").size(), 2u);
  EXPECT_EQ(xy(outcome->value->at("point")), std::make_pair(40.0, 34.0));
  EXPECT_EQ(outcome->value->at("action").at("selected_path"), "foreground_system_events");
  EXPECT_EQ(store->purposes(), (Lines{"kiv.driver.input_action_result", "kiv.driver.screen_ocr_source"}));
}

TEST_F(ScreenTextClick, KeepsTheUnroundedPointAndRoundsTheRow) {
  lines = {"Continue"};
  // A box of odd size: its centre falls on a half point.
  auto outcome = click_screen_text_body(input_for("screen.clickText", {{"query", "continue"}}), [&] {
    auto b = backends();
    b.vision = kiv::driver_macos::VisionApi([](const NativeOcrRgbaRequest&) {
      NativeOcrTextResponse response = rows_of({"Continue"});
      response.width_values = {41};
      response.height_values = {9};
      return response;
    });
    return b;
  }());
  ASSERT_TRUE(outcome.ok()) << outcome.error().message;
  EXPECT_EQ(calls->log(), Lines{"click_point 40.5 34.5 0 1 0"});
  EXPECT_EQ(xy(outcome->value->at("point")), std::make_pair(40.5, 34.5));
  EXPECT_EQ(fields_of(*outcome->report).back(), (std::pair<std::string, std::string>{"Click point", "40,34"}));
}

TEST_F(ScreenTextClick, FailuresClickAndRecordNothing) {
  struct Case {
    const char* name;
    InvokeCommandInput input;
    Lines lines;
    bool capture_fails;
    std::string click_failure;  // the native click's failure, when set
    std::string message;
    std::size_t captures;
  };
  InvokeCommandInput targeted = input_for("screen.clickText", {{"query", "x"}});
  targeted.target = ExecutionTarget::application("com.x");
  const Case cases[] = {
      {"not found", input_for("screen.clickText", {{"query", "Zzyzx"}}), {"Continue"}, false, "",
       "screen.clickText did not find text \"Zzyzx\"", 1},
      {"query quoted", input_for("screen.clickText", {{"query", "a\"b"}}), {}, false, "",
       "screen.clickText did not find text \"a\\\"b\"", 1},
      {"no query", input_for("screen.clickText"), {"x"}, false, "", "missing field `query`", 0},
      {"empty query", input_for("screen.clickText", {{"query", ""}}), {"x"}, false, "",
       "screen.clickText requires a non-empty query", 0},
      {"blank query", input_for("screen.clickText", {{"query", " \t\u00a0"}}), {"x"}, false, "",
       "screen.clickText requires a non-empty query", 0},
      {"target", targeted, {"x"}, false, "", "screen.clickText cannot use --target until typed app activation is available",
       0},
      {"capture fails", input_for("screen.clickText", {{"query", "x"}}), {"x"}, true, "", "display went away", 1},
      {"click fails", input_for("screen.clickText", {{"query", "x"}}), {"x"}, false, "no pointer",
       "macos native click_point failed: no pointer; recovery=retry", 1},
  };
  for (const Case& c : cases) {
    lines = c.lines;
    capture_fails = c.capture_fails;
    captures = 0;
    calls = std::make_shared<kiv::driver_macos::RecordingInputCalls>();
    if (!c.click_failure.empty()) calls->fail("click_point", c.click_failure);
    auto store = std::make_shared<PurposeStore>();
    auto outcome = run_recorded(store, [&] { return run(c.input); });
    EXPECT_EQ(failure_of(outcome), std::make_pair(FailureCode::CommandFailed, c.message)) << c.name;
    EXPECT_EQ(captures, c.captures) << c.name;
    EXPECT_TRUE(store->purposes().empty()) << c.name;
    if (c.click_failure.empty()) {
      EXPECT_TRUE(calls->log().empty()) << c.name;
    }
  }
}

TEST_F(ScreenTextClick, DryRunOnlyValidates) {
  InvokeCommandInput dry = input_for("screen.clickText", {{"query", "Continue"}});
  dry.dry_run = true;
  auto outcome = run(dry);
  ASSERT_TRUE(outcome.ok());
  EXPECT_EQ(fields_of(*outcome->report),
            (Fields{{"Delivery", "not_performed"}, {"Verification", "validation_only"}}));
  dry.args["query"] = " ";
  EXPECT_EQ(failure_of(run(dry)),
            std::make_pair(FailureCode::CommandFailed, std::string("screen.clickText requires a non-empty query")));
  EXPECT_EQ(captures, 0u);
  EXPECT_TRUE(calls->log().empty());
}

// One window 4194305 of pid 4242 at (100,100), 400x200, whose capture shows
// the lines; its matches land at the window's origin plus their pixel box.
class WindowTextClick : public ::testing::Test {
 protected:
  WindowTextClick() { make_windows(); }

  // A window session whose clicks go to the current `calls`.
  void make_windows() {
    kiv::driver_macos::WindowApiBackends backends;
    backends.list_windows = [this](const kiv::driver_macos::native::NativeWindowListRequest&) {
      ++listings;
      if (listings > 1 && later_origin) {
        if (later_origin->first < 0) return kiv::driver_macos::native::NativeWindowListResponse{};
        return listing_of({"Xmessage", 4242, 4194305, "KIV Dialog", later_origin->first, later_origin->second, 400,
                           200});
      }
      return listing_of({"Xmessage", 4242, 4194305, "KIV Dialog", 100, 100, 400, 200});
    };
    backends.capture_window_image = [this](const kiv::driver_macos::native::NativeWindowCaptureRequest&) {
      ++captures;
      kiv::driver_macos::native::NativeWindowCaptureResponse image;
      image.image_width = 400;
      image.image_height = 200;
      image.rgba_bytes.assign(400 * 200 * 4, 9);
      return image;
    };
    backends.capture_library = library;
    backends.input = calls;
    backends.foreground = std::make_shared<NoForeground>();
    windows.emplace(std::move(backends));
  }

  InvokeOutcome run(ArgumentMap args) {
    InvokeCommandInput input = input_for("window.clickText", std::move(args));
    input.target = ExecutionTarget::application("Xmessage");
    input.dry_run = dry_run;
    kiv::driver_macos::VisionApi vision([this](const NativeOcrRgbaRequest&) { return rows_of(lines); });
    return click_window_text_body(std::move(input), *windows, vision, overlay.show());
  }

  Lines lines{"Hello from kiv", "Continue"};
  bool dry_run = false;
  // Where every listing after the first has the window; a negative x: gone.
  std::optional<std::pair<std::int64_t, std::int64_t>> later_origin;
  std::size_t listings = 0;
  std::size_t captures = 0;
  ScriptedOverlay overlay;
  std::shared_ptr<kiv::driver_macos::FakeCaptureLibrary> library =
      std::make_shared<kiv::driver_macos::FakeCaptureLibrary>();
  std::shared_ptr<kiv::driver_macos::RecordingInputCalls> calls =
      std::make_shared<kiv::driver_macos::RecordingInputCalls>();
  std::optional<kiv::driver_macos::WindowApi> windows;
};

TEST_F(WindowTextClick, SendsTheClickToTheWindowAndDrawsTheClickTarget) {
  auto store = std::make_shared<PurposeStore>();
  auto outcome = run_recorded(store, [&] { return run({{"query", "continue"}}); });
  ASSERT_TRUE(outcome.ok()) << outcome.error().message;
  // "Continue" is row 1: pixels (20,40) 40x8, screen (120,140), centre (140,144).
  const Lines sent = calls->log();
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.back(),
            "click_window_point pid=4242 window=4194305 screen=140,144 local=40,44 button=0 count=1 interval=0 "
            "strategy=0");
  for (const std::string& call : sent) EXPECT_EQ(call.find("click_point"), std::string::npos) << call;
  EXPECT_EQ(fields_of(*outcome->report),
            (Fields{{"Result", "1 text match(es)"},
                    {"Window ID", "4194305"},
                    {"Window frame", "100,100 400x200"},
                    {"Window title", "KIV Dialog"},
                    {"Application", "Xmessage"},
                    {"Bundle ID", "Xmessage"},
                    {"Delivery", "delivered"},
                    {"Verification", "delivery_only"},
                    {"Path", "window_targeted_mouse"},
                    {"Attempts", "1"},
                    {"Mouse disturbance", "none"},
                    {"Focus disturbance", "none"},
                    {"Clipboard disturbance", "none"},
                    {"Input policy", "background_preferred"},
                    {"Click count", "1"},
                    {"Window point", "40,44"},
                    {"Overlay", "shown (3 layers)"}}));
  EXPECT_EQ(cells_of(outcome->report->tables[0])[0][0], "*");
  EXPECT_EQ(outcome->value->at("selected_index"), 0);
  EXPECT_EQ(xy(outcome->value->at("point")), std::make_pair(40.0, 44.0));
  // The searched image only: the window click records no input action result.
  EXPECT_EQ(store->purposes(), Lines{"kiv.driver.window_ocr_source"});

  const OcrMatch clicked{"Continue", 0.875, {{120, 140}, {40, 8}}};
  ASSERT_EQ(overlay.shown.size(), 1u);
  EXPECT_EQ(overlay.shown[0], window::window_text_overlay({clicked}, 0));
  EXPECT_EQ(overlay.options[0].motion.duration, kiv::base::Duration::from_millis(120));
  const auto* removal = std::get_if<kiv::driver_overlay_common::AutoRemoveAfter>(&overlay.options[0].lifecycle.removal);
  ASSERT_NE(removal, nullptr);
  EXPECT_EQ(removal->hold, kiv::base::Duration::from_millis(240));
}

TEST_F(WindowTextClick, ClickSettingsTable) {
  lines = {"Continue", "continue"};
  struct Case {
    const char* name;
    ArgumentMap args;
    std::string sent;  // the tail of the window click call
    Fields rows;       // Input policy, Click count and Click interval when shown
    const char* click;
    const char* strategy;
  };
  const Case cases[] = {
      {"default", {}, "count=1 interval=0 strategy=0",
       {{"Input policy", "background_preferred"}, {"Click count", "1"}}, "single", "chromium_compatible"},
      {"double", {{"click-count", "2"}}, "count=2 interval=75 strategy=0",
       {{"Input policy", "background_preferred"}, {"Click count", "2"}, {"Click interval", "75 ms"}}, "double",
       "chromium_compatible"},
      {"triple without pause", {{"click-count", "3"}, {"click-interval-ms", "0"}}, "count=3 interval=0 strategy=1",
       {{"Input policy", "background_preferred"}, {"Click count", "3"}, {"Click interval", "0 ms"}}, "repeated",
       "pid_targeted"},
      {"interval alone", {{"click-interval-ms", "200"}}, "count=1 interval=0 strategy=0",
       {{"Input policy", "background_preferred"}, {"Click count", "1"}}, "single", "chromium_compatible"},
      {"background only", {{"input-policy", "background-only"}}, "count=1 interval=0 strategy=0",
       {{"Input policy", "background_only"}, {"Click count", "1"}}, "single", "chromium_compatible"},
      {"second match", {{"index", "1"}}, "count=1 interval=0 strategy=0",
       {{"Input policy", "background_preferred"}, {"Click count", "1"}}, "single", "chromium_compatible"},
  };
  for (const Case& c : cases) {
    calls = std::make_shared<kiv::driver_macos::RecordingInputCalls>();
    make_windows();
    ArgumentMap args{{"query", "Continue"}, {"overlay", "false"}};
    for (const auto& [key, value] : c.args) args[key] = value;
    auto outcome = run(args);
    ASSERT_TRUE(outcome.ok()) << c.name << ": " << outcome.error().message;
    const std::string last = calls->log().back();
    EXPECT_TRUE(last.ends_with(c.sent)) << c.name << ": " << last;
    const std::size_t index = c.args.count("index") ? 1 : 0;
    EXPECT_NE(last.find("local=40," + std::to_string(34 + 10 * index)), std::string::npos) << c.name << ": " << last;
    Fields fields = fields_of(*outcome->report);
    Fields tail(fields.end() - static_cast<std::ptrdiff_t>(c.rows.size()) - 2, fields.end() - 2);
    EXPECT_EQ(tail, c.rows) << c.name;
    EXPECT_EQ(fields.back(), (std::pair<std::string, std::string>{"Overlay", "disabled"})) << c.name;
    const auto& options = outcome->value->at("options");
    EXPECT_EQ(options.at("window_strategy"), c.strategy) << c.name;
    const auto& click = options.at("click");
    EXPECT_TRUE(click == c.click || (click.is_object() && click.contains(c.click))) << c.name << ": " << click.dump();
  }
}

TEST_F(WindowTextClick, ForegroundPolicyBringsTheWindowForward) {
  auto outcome = run({{"query", "Continue"}, {"input-policy", "foreground-preferred"}, {"overlay", "false"}});
  ASSERT_TRUE(outcome.ok()) << outcome.error().message;
  EXPECT_EQ(outcome->value->at("action").at("selected_path"), "foreground_system_events");
  EXPECT_EQ(outcome->value->at("action").at("focus_disturbance"), "foreground");
  EXPECT_EQ(calls->log().back(), "click_point 140 144 0 1 0");
  Fields fields = fields_of(*outcome->report);
  EXPECT_NE(std::find(fields.begin(), fields.end(), std::pair<std::string, std::string>{"Input policy",
                                                                                          "foreground_preferred"}),
            fields.end());
}

TEST_F(WindowTextClick, AForegroundClickFollowsAWindowThatMovedMeanwhile) {
  later_origin = {{300, 250}};
  auto outcome = run({{"query", "Continue"}, {"input-policy", "foreground-preferred"}, {"overlay", "false"}});
  ASSERT_TRUE(outcome.ok()) << outcome.error().message;
  EXPECT_EQ(calls->log().back(), "click_point 340 294 0 1 0");
  EXPECT_EQ(xy(outcome->value->at("point")), std::make_pair(40.0, 44.0));

  later_origin = {{-1, 0}};
  calls = std::make_shared<kiv::driver_macos::RecordingInputCalls>();
  make_windows();
  listings = 0;
  auto gone = run({{"query", "Continue"}, {"input-policy", "foreground-preferred"}, {"overlay", "false"}});
  EXPECT_EQ(failure_of(gone),
            std::make_pair(FailureCode::CommandFailed,
                           std::string("window 4194305 of process 4242 not found: list the windows again and use a "
                                       "current window")));
  for (const std::string& call : calls->log()) EXPECT_EQ(call.find("click_point"), std::string::npos) << call;
}

TEST_F(WindowTextClick, RefusalsComeBeforeAnyClick) {
  struct Case {
    ArgumentMap args;
    std::string message;
    std::size_t captures;
  };
  const Case cases[] = {
      {{{"query", "Continue"}, {"index", "1"}}, "window.clickText --index 1 is out of range for 1 text match(es)", 1},
      {{{"query", "Zzyzx"}}, "window.clickText did not find text \"Zzyzx\"", 1},
      {{{"query", "Continue"}, {"click-count", "2"}, {"click-interval-ms", "60001"}},
       "window.clickText --click-interval-ms must not exceed 60000", 0},
      {{{"query", "Continue"}, {"overlay", "no"}},
       "window.clickText received invalid --overlay value \"no\": provided string was not `true` or `false`", 0},
      {{{"query", "Continue"}, {"title", "Nope"}}, "main visible window was not found", 0},
      {{{"index", "0"}}, "missing field `query`", 0},
      {{{"query", ""}}, "window.clickText requires a non-empty query", 0},
      {{{"query", "\n "}}, "window.clickText requires a non-empty query", 0},
  };
  lines = {"Continue"};
  for (const Case& c : cases) {
    captures = 0;
    auto store = std::make_shared<PurposeStore>();
    auto outcome = run_recorded(store, [&] { return run(c.args); });
    EXPECT_EQ(failure_of(outcome), std::make_pair(FailureCode::CommandFailed, c.message)) << c.message;
    EXPECT_EQ(captures, c.captures) << c.message;
    EXPECT_TRUE(store->purposes().empty()) << c.message;
  }
  EXPECT_TRUE(calls->log().empty());
  EXPECT_TRUE(overlay.shown.empty());
}

TEST_F(WindowTextClick, AFailedClickRecordsNothing) {
  calls->fail("click_window_point", "window went away");
  auto store = std::make_shared<PurposeStore>();
  auto outcome = run_recorded(store, [&] { return run({{"query", "Continue"}}); });
  ASSERT_FALSE(outcome.ok());
  EXPECT_NE(outcome.error().message.find("window went away"), std::string::npos) << outcome.error().message;
  EXPECT_TRUE(store->purposes().empty());
  EXPECT_TRUE(overlay.shown.empty());
}

TEST_F(WindowTextClick, DryRunOnlyValidates) {
  dry_run = true;
  auto outcome = run({{"query", "Continue"}, {"overlay", "no"}});
  ASSERT_TRUE(outcome.ok());
  EXPECT_EQ(fields_of(*outcome->report),
            (Fields{{"Delivery", "not_performed"}, {"Verification", "validation_only"}}));
  EXPECT_EQ(listings, 0u);
  EXPECT_TRUE(calls->log().empty());
  // The interval cap holds in a dry run too.
  auto capped = run({{"query", "Continue"}, {"click-count", "2"}, {"click-interval-ms", "60001"}});
  EXPECT_EQ(failure_of(capped), std::make_pair(FailureCode::CommandFailed,
                                               std::string("window.clickText --click-interval-ms must not exceed 60000")));
  EXPECT_EQ(failure_of(run({{"query", " "}})),
            std::make_pair(FailureCode::CommandFailed, std::string("window.clickText requires a non-empty query")));
}

}  // namespace
}  // namespace kiv::cli_invoke::commands
