// The text commands over scripted captures, a scripted recogniser and a
// clock that only moves when told.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "commands/command_bodies.hpp"
#include "commands_fixtures.hpp"
#include "listed_window.hpp"
#include "kiv/base/json.hpp"
#include "kiv/cli_invoke/artifact.hpp"
#include "kiv/cli_invoke/commands/screen.hpp"
#include "kiv/cli_invoke/commands/window.hpp"
#include "kiv/driver_macos/fake_capture_library.hpp"
#include "kiv/driver_overlay_common/components.hpp"
#include "kiv/tracing/context.hpp"
#include "kiv/tracing/dispatch.hpp"
#include "kiv/tracing/store.hpp"

namespace kiv::cli_invoke::commands {
namespace {

using namespace kiv::cli_invoke::commands::testing;
using namespace std::chrono_literals;
using kiv::driver_common::Capture;
using kiv::driver_common::DriverError;
using kiv::driver_common::OcrMatch;
using kiv::driver_common::OcrMatches;
using kiv::driver_common::Rect;
using kiv::driver_macos::native::NativeOcrRgbaRequest;
using kiv::driver_macos::native::NativeOcrTextResponse;
namespace overlay = kiv::driver_overlay_common;

// Keeps every artifact's purpose and bytes.
class BytesStore final : public kiv::tracing::TracingStore {
 public:
  struct Kept {
    std::string purpose;
    std::vector<std::uint8_t> bytes;
  };

  kiv::base::Status<kiv::tracing::StoreError> write(const kiv::tracing::TraceRecord&) override { return kiv::base::Ok{}; }
  kiv::base::Result<kiv::tracing::ArtifactMetadata, kiv::tracing::StoreError> write_artifact(
      kiv::tracing::ArtifactRequest request) override {
    Kept kept{request.purpose.str(), {}};
    for (;;) {
      auto chunk = request.source->next_chunk(1 << 16);
      if (!chunk || chunk->empty()) break;
      kept.bytes.insert(kept.bytes.end(), chunk->begin(), chunk->end());
    }
    std::lock_guard lock(mutex_);
    kept_.push_back(std::move(kept));
    return request.metadata();
  }
  kiv::base::Status<kiv::tracing::StoreError> flush() override { return kiv::base::Ok{}; }

  std::vector<Kept> kept() {
    std::lock_guard lock(mutex_);
    return kept_;
  }

 private:
  std::mutex mutex_;
  std::vector<Kept> kept_;
};

// Runs `body` inside a recording run whose store is `store`.
template <typename F>
auto run_recorded(const std::shared_ptr<BytesStore>& store, F body) {
  auto dispatch = kiv::tracing::DispatchBuilder().tracing_store(store).build().value();
  auto outcome = kiv::tracing::with_default(
      dispatch, [&] { return kiv::tracing::Context::root(kiv::tracing::RunId::generate()).in_scope(body); });
  (void)dispatch.flush();
  return outcome;
}

std::vector<std::uint8_t> png_of(const Capture& capture) {
  const auto& image = capture.image;
  return artifact::encode_png(artifact::RgbaImageView{image.width, image.height, image.pixels}).value();
}

// A clock whose time moves only by the attempts' own durations and by the
// pauses between them; `stopped` is the time the process spent stopped.
struct FakeClock {
  std::chrono::steady_clock::time_point time{};
  std::chrono::milliseconds stopped{0};
  std::vector<std::chrono::milliseconds> pauses;

  TextWaitClock clock() {
    return TextWaitClock{[this] { return time; },
                         [this](std::chrono::milliseconds pause) {
                           pauses.push_back(pause);
                           time += pause;
                         },
                         [this] { return stopped; }};
  }
};

// What one attempt does: how long it takes, whether its capture fails, and
// the lines it recognises.
struct Step {
  std::chrono::milliseconds takes = 0ms;
  std::vector<std::string> lines;
  bool capture_fails = false;
  std::chrono::milliseconds stopped = 0ms;  // of `takes`, the process was stopped
};

// A recogniser that answers the lines of the current step, one row each,
// 10 pixels apart.
NativeOcrTextResponse rows_of(const std::vector<std::string>& lines) {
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

// The screen: a 64x48 primary display whose every capture has its own fill.
class ScreenText : public ::testing::Test {
 protected:
  ScreenTextBackends backends() {
    return ScreenTextBackends{
        [this]() -> kiv::base::Result<kiv::driver_common::DisplayCapture, DriverError> {
          const Step& step = steps.at(std::min(attempts, steps.size() - 1));
          ++attempts;
          clock.time += step.takes;
          clock.stopped += step.stopped;
          if (step.capture_fails) return kiv::base::err(DriverError::backend("display went away"));
          kiv::driver_common::DisplayCapture captured;
          captured.display.id = "1";
          captured.capture.bounds = Rect{{0, 0}, {64, 48}};
          captured.capture.image.width = 64;
          captured.capture.image.height = 48;
          captured.capture.image.pixels.assign(64 * 48 * 4, static_cast<std::uint8_t>(attempts));
          captures.push_back(captured.capture);
          return captured;
        },
        kiv::driver_macos::VisionApi([this](const NativeOcrRgbaRequest&) {
          return rows_of(steps.at(std::min(attempts, steps.size()) - 1).lines);
        }),
        clock.clock()};
  }

  std::vector<Step> steps;
  std::size_t attempts = 0;
  std::vector<Capture> captures;
  FakeClock clock;
};

TEST_F(ScreenText, PollingRule) {
  struct Case {
    std::string name;
    bool wait;
    std::vector<Step> steps;
    std::size_t attempts;
    std::size_t pauses;
    std::optional<std::size_t> recorded;  // the attempt whose image is recorded
    std::string failure;                  // empty: success
  };
  const Step none{200ms, {"nothing here"}, false};
  const Case cases[] = {
      {"found in the third attempt", true, {none, none, {200ms, {"Ready now"}, false}}, 3, 2, 2, ""},
      {"found at once", true, {{200ms, {"Ready"}, false}}, 1, 0, 0, ""},
      {"find does not wait", false, {none}, 1, 0, 0, ""},
      {"capture fails in the second attempt", true, {none, {200ms, {}, true}}, 2, 1, std::nullopt,
       "display went away"},
      {"4.9 s is followed by one more attempt", true, {{4900ms, {}, false}, {0ms, {}, false}}, 2, 1, std::nullopt,
       "screen.waitForText did not find text \"Ready\" before timeout"},
      {"5.0 s ends the wait", true, {{5000ms, {}, false}}, 1, 0, std::nullopt,
       "screen.waitForText did not find text \"Ready\" before timeout"},
      {"stopped in an attempt past 5 s: one more finds it", true,
       {{30000ms, {}, false, 29000ms}, {200ms, {"Ready"}, false}}, 2, 0, 1, ""},
      {"stopped in an attempt past 5 s: one more finds nothing", true, {{30000ms, {}, false, 29000ms}, none}, 2, 0,
       std::nullopt, "screen.waitForText did not find text \"Ready\" before timeout"},
      {"stopped in an attempt within 5 s: the wait goes on", true,
       {{1000ms, {}, false, 900ms}, none, {200ms, {"Ready"}, false}}, 3, 2, 2, ""},
  };
  for (const Case& c : cases) {
    steps = c.steps;
    attempts = 0;
    captures.clear();
    clock = FakeClock{};
    auto store = std::make_shared<BytesStore>();
    auto matches = run_recorded(store, [&] { return recognize_screen_text("Ready", c.wait, backends()); });
    EXPECT_EQ(attempts, c.attempts) << c.name;
    EXPECT_EQ(clock.pauses, std::vector<std::chrono::milliseconds>(c.pauses, 100ms)) << c.name;
    if (c.failure.empty()) {
      ASSERT_TRUE(matches.ok()) << c.name << ": " << matches.error();
    } else {
      ASSERT_FALSE(matches.ok()) << c.name;
      EXPECT_EQ(matches.error(), c.failure) << c.name;
    }
    const auto kept = store->kept();
    ASSERT_EQ(kept.size(), c.recorded ? 1u : 0u) << c.name;
    if (c.recorded) {
      EXPECT_EQ(kept[0].purpose, "kiv.driver.screen_ocr_source");
      EXPECT_EQ(kept[0].bytes, png_of(captures.at(*c.recorded))) << c.name;
    }
  }
}

TEST_F(ScreenText, QueryIsQuotedInTheTimeout) {
  steps = {{5000ms, {}, false}};
  for (auto [query, shown] : {std::pair{"a\"b", "\"a\\\"b\""}, std::pair{"c\\d\n", "\"c\\\\d\\n\""}}) {
    clock = FakeClock{};
    auto matches = recognize_screen_text(query, true, backends());
    ASSERT_FALSE(matches.ok());
    EXPECT_EQ(matches.error(), std::string("screen.waitForText did not find text ") + shown + " before timeout");
  }
}

TEST_F(ScreenText, BodiesReportTheMatchesWithoutArtifacts) {
  steps = {{0ms, {"Please LOGIN now", "Logout", "login"}, false}};
  for (auto [id, wait] : {std::pair{"screen.findText", false}, std::pair{"screen.waitForText", true}}) {
    attempts = 0;
    auto outcome = find_screen_text_body(input_for(id, {{"query", "LOGIN"}}), wait, backends());
    ASSERT_TRUE(outcome.ok()) << outcome.error().message;
    EXPECT_TRUE(outcome->artifacts.empty());
    EXPECT_EQ(kiv::base::to_json_compact(*outcome->value),
              R"({"matches":[{"bounds":{"origin":{"x":20.0,"y":30.0},"size":{"height":8.0,"width":40.0}},)"
              R"("confidence":0.875,"text":"Please LOGIN now"},)"
              R"({"bounds":{"origin":{"x":20.0,"y":50.0},"size":{"height":8.0,"width":40.0}},)"
              R"("confidence":0.875,"text":"login"}]})");
    EXPECT_EQ(fields_of(*outcome->report), (Fields{{"Result", "2 text match(es)"}}));
    EXPECT_EQ(outcome->report->tables[0].headers, (std::vector<std::string>{"IDX", "TEXT", "POINT", "BOUNDS"}));
    EXPECT_EQ(cells_of(outcome->report->tables[0])[0],
              (std::vector<std::string>{"0", "Please LOGIN now", "40,34", "20,30 40x8"}));
    EXPECT_EQ(cells_of(outcome->report->wide_tables[0])[1],
              (std::vector<std::string>{"1", "login", "40,54", "20,50 40x8", "0.875"}));
  }
}

TEST_F(ScreenText, BodyFailuresComeBeforeAnyCapture) {
  steps = {{0ms, {"x"}, false}};
  struct Case {
    InvokeCommandInput input;
    std::string message;
  };
  InvokeCommandInput targeted = input_for("screen.waitForText", {{"query", "x"}});
  targeted.target = ExecutionTarget::application("com.x");
  InvokeCommandInput dry = input_for("screen.findText", {{"query", "x"}});
  dry.dry_run = true;
  const Case cases[] = {
      {input_for("screen.findText"), "missing field `query`"},
      {input_for("screen.waitForText", {{"title", "x"}}), "missing field `query`"},
      {targeted, "screen.waitForText cannot use --target until typed app activation is available"},
  };
  for (const Case& c : cases) {
    const bool wait = c.input.command_id == "screen.waitForText";
    EXPECT_EQ(failure_of(find_screen_text_body(c.input, wait, backends())),
              std::make_pair(FailureCode::CommandFailed, c.message));
  }
  EXPECT_TRUE(is_empty_output(find_screen_text_body(dry, false, backends())));
  dry.command_id = "screen.waitForText";
  EXPECT_TRUE(is_empty_output(find_screen_text_body(dry, true, backends())));
  EXPECT_EQ(attempts, 0u);
}

TEST_F(ScreenText, RecordedOutputRecordsTheGivenSource) {
  Capture source;
  source.image.width = 2;
  source.image.height = 1;
  source.image.pixels = {1, 2, 3, 4, 5, 6, 7, 8};
  auto store = std::make_shared<BytesStore>();
  auto output = run_recorded(store, [&] { return screen::recorded_screen_text_matches_output(OcrMatches{}, source); });
  ASSERT_TRUE(output.ok());
  EXPECT_EQ(kiv::base::to_json_compact(*output->value), R"({"matches":[]})");
  EXPECT_EQ(fields_of(*output->report), (Fields{{"Result", "0 text match(es)"}}));
  EXPECT_TRUE(output->artifacts.empty());
  ASSERT_EQ(store->kept().size(), 1u);
  EXPECT_EQ(store->kept()[0].purpose, "kiv.driver.screen_ocr_source");
  EXPECT_EQ(store->kept()[0].bytes, png_of(source));
}

// One window at 100,100 (400x200), listed and captured by fakes.
class WindowText : public ::testing::Test {
 protected:
  kiv::driver_macos::WindowApi windows() {
    kiv::driver_macos::WindowApiBackends backends;
    backends.list_windows = [this](const kiv::driver_macos::native::NativeWindowListRequest&) {
      ++listings;
      return listing_of({"Display-im6.q16", 4242, 4194305, "KIV Text", 100, 100, 400, 200});
    };
    backends.capture_window_image = [this](const kiv::driver_macos::native::NativeWindowCaptureRequest&) {
      clock.time += 1s;
      kiv::driver_macos::native::NativeWindowCaptureResponse image;
      image.image_width = 400;
      image.image_height = 200;
      image.rgba_bytes.assign(400 * 200 * 4, static_cast<std::uint8_t>(++captures));
      return image;
    };
    backends.capture_library = library;
    return kiv::driver_macos::WindowApi(std::move(backends));
  }

  kiv::driver_macos::VisionApi vision() {
    return kiv::driver_macos::VisionApi([this](const NativeOcrRgbaRequest&) {
      return rows_of(captures >= lines_from ? lines : std::vector<std::string>{});
    });
  }

  InvokeOutcome run(InvokeCommandInput input) {
    const bool wait = input.command_id == "window.waitForText";
    return find_window_text_body(std::move(input), wait, windows(), vision(), overlay.show(), clock.clock());
  }

  std::vector<std::string> lines{"Please LOGIN now"};
  std::size_t lines_from = 1;  // the first capture that shows them
  std::size_t listings = 0;
  std::size_t captures = 0;
  FakeClock clock;
  ScriptedOverlay overlay;
  std::shared_ptr<kiv::driver_macos::FakeCaptureLibrary> library =
      std::make_shared<kiv::driver_macos::FakeCaptureLibrary>();
};

TEST_F(WindowText, FindReportsTheWindowAndOutlinesTheMatch) {
  auto outcome = run(input_for("window.findText", {{"query", "login"}, {"title", "KIV"}}));
  ASSERT_TRUE(outcome.ok()) << outcome.error().message;
  EXPECT_EQ(fields_of(*outcome->report), (Fields{{"Result", "1 text match(es)"},
                                                 {"Window ID", "4194305"},
                                                 {"Window frame", "100,100 400x200"},
                                                 {"Window title", "KIV Text"},
                                                 {"Application", "Display-im6.q16"},
                                                 {"Bundle ID", "Display-im6.q16"},
                                                 {"Overlay", "shown (1 layers)"}}));
  EXPECT_TRUE(outcome->artifacts.empty());
  // Screen coordinates: the window's origin plus the pixel box.
  const OcrMatch expected{"Please LOGIN now", 0.875, {{120, 130}, {40, 8}}};
  EXPECT_EQ(outcome->value->at("matches"), kiv::base::with_sorted_keys(kiv::base::Json(OcrMatches{{expected}})));
  EXPECT_EQ(outcome->value->at("window").at("reference").at("id"), "4194305");
  ASSERT_EQ(overlay.shown.size(), 1u);
  EXPECT_EQ(overlay.shown[0], window::window_text_overlay({expected}, std::nullopt));
  EXPECT_EQ(overlay.options[0], kiv::driver_overlay::presentation_options(kiv::driver_overlay::kTextMatchOverlayHold));
}

TEST_F(WindowText, OverlayUnavailableOrDisabledStillSucceeds) {
  overlay.failure = "overlay unavailable: cannot open X display (unset)";
  auto shown = run(input_for("window.findText", {{"query", "LOGIN"}}));
  ASSERT_TRUE(shown.ok()) << shown.error().message;
  EXPECT_EQ(fields_of(*shown->report).back(),
            (std::pair<std::string, std::string>{"Overlay",
                                                 "unavailable: overlay unavailable: cannot open X display (unset)"}));
  auto disabled = run(input_for("window.findText", {{"query", "LOGIN"}, {"overlay", "false"}}));
  ASSERT_TRUE(disabled.ok());
  EXPECT_EQ(fields_of(*disabled->report).back(), (std::pair<std::string, std::string>{"Overlay", "disabled"}));
}

TEST_F(WindowText, WaitResolvesOnceAndCapturesEveryAttempt) {
  lines_from = 3;
  auto store = std::make_shared<BytesStore>();
  auto outcome = run_recorded(store, [&] { return run(input_for("window.waitForText", {{"query", "LOGIN"}})); });
  ASSERT_TRUE(outcome.ok()) << outcome.error().message;
  EXPECT_EQ(listings, 1u);
  EXPECT_EQ(captures, 3u);
  EXPECT_EQ(clock.pauses, (std::vector<std::chrono::milliseconds>{100ms, 100ms}));
  const auto kept = store->kept();
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].purpose, "kiv.driver.window_ocr_source");
  Capture third;
  third.image = {400, 200, std::vector<std::uint8_t>(400 * 200 * 4, 3)};
  EXPECT_EQ(kept[0].bytes, png_of(third));
}

TEST_F(WindowText, WaitTimesOutWithoutRecording) {
  lines_from = 100;
  auto store = std::make_shared<BytesStore>();
  auto outcome = run_recorded(store, [&] { return run(input_for("window.waitForText", {{"query", "Zzyzx"}})); });
  EXPECT_EQ(failure_of(outcome),
            std::make_pair(FailureCode::CommandFailed,
                           std::string("window.waitForText did not find text \"Zzyzx\" before timeout")));
  // Attempts of 1 s each: the fifth ends at 5.4 s.
  EXPECT_EQ(captures, 5u);
  EXPECT_EQ(listings, 1u);
  EXPECT_TRUE(store->kept().empty());
  EXPECT_TRUE(overlay.shown.empty());
}

TEST_F(WindowText, FindWithoutMatchSucceedsWithAnEmptyOverlay) {
  lines_from = 100;
  auto store = std::make_shared<BytesStore>();
  auto outcome = run_recorded(store, [&] { return run(input_for("window.findText", {{"query", "Zzyzx"}})); });
  ASSERT_TRUE(outcome.ok());
  EXPECT_EQ(fields_of(*outcome->report)[0], (std::pair<std::string, std::string>{"Result", "0 text match(es)"}));
  EXPECT_TRUE(outcome->report->tables[0].rows.empty());
  EXPECT_EQ(fields_of(*outcome->report).back(), (std::pair<std::string, std::string>{"Overlay", "shown (0 layers)"}));
  EXPECT_EQ(store->kept().size(), 1u);
  EXPECT_EQ(captures, 1u);
}

TEST_F(WindowText, RefusalsComeBeforeAnyCapture) {
  struct Case {
    InvokeCommandInput input;
    std::string message;
  };
  InvokeCommandInput display_target = input_for("window.findText", {{"query", "x"}});
  display_target.target = ExecutionTarget::display("1");
  const Case cases[] = {
      {input_for("window.findText", {{"title", "KIV"}}), "missing field `query`"},
      {input_for("window.waitForText"), "missing field `query`"},
      {input_for("window.findText", {{"query", "x"}, {"overlay", "no"}}),
       "window.findText received invalid --overlay value \"no\": provided string was not `true` or `false`"},
      {input_for("window.waitForText", {{"query", "x"}, {"overlay", "no"}}),
       "window.waitForText received invalid --overlay value \"no\": provided string was not `true` or `false`"},
      {display_target, "window.findText requires an app: target, not display:"},
      {input_for("window.findText", {{"query", "x"}, {"title", "Nope"}}), "main visible window was not found"},
  };
  auto store = std::make_shared<BytesStore>();
  for (const Case& c : cases) {
    EXPECT_EQ(failure_of(run_recorded(store, [&] { return run(c.input); })),
              std::make_pair(FailureCode::CommandFailed, c.message));
  }
  EXPECT_EQ(captures, 0u);
  EXPECT_TRUE(store->kept().empty());
  EXPECT_TRUE(overlay.shown.empty());
}

TEST_F(WindowText, DryRunsTouchNothing) {
  for (const char* id : {"window.findText", "window.waitForText"}) {
    InvokeCommandInput input = input_for(id, {{"query", "x"}, {"overlay", "no"}});
    input.dry_run = true;
    EXPECT_TRUE(is_empty_output(run(std::move(input)))) << id;
  }
  EXPECT_EQ(listings, 0u);
  EXPECT_EQ(captures, 0u);
  EXPECT_TRUE(overlay.shown.empty());
}

TEST_F(WindowText, RecordedOutputHasNoOverlayField) {
  kiv::driver_common::Window window;
  window.reference.id = "9";
  window.frame = {{1, 2}, {3, 4}};
  Capture source;
  source.image = {1, 1, {9, 9, 9, 255}};
  auto store = std::make_shared<BytesStore>();
  auto output = run_recorded(
      store, [&] { return window::recorded_window_text_matches_output({window, OcrMatches{}}, source); });
  ASSERT_TRUE(output.ok());
  EXPECT_EQ(fields_of(*output->report),
            (Fields{{"Result", "0 text match(es)"}, {"Window ID", "9"}, {"Window frame", "1,2 3x4"}}));
  ASSERT_EQ(store->kept().size(), 1u);
  EXPECT_EQ(store->kept()[0].purpose, "kiv.driver.window_ocr_source");
  EXPECT_EQ(store->kept()[0].bytes, png_of(source));
}

TEST(WindowTextOverlay, OutlinesPerMatchAndAClickTargetForTheSelection) {
  const std::vector<OcrMatch> matches{{"Open", 0.9, {{10, 20}, {30, 10}}}, {"Open all", 0.8, {{10, 40}, {60, 10}}}};
  auto outline = [](const OcrMatch& match, overlay::Color color) {
    overlay::Outline layer;
    layer.rect = {match.bounds.origin.x, match.bounds.origin.y, match.bounds.size.width, match.bounds.size.height};
    layer.label = match.text;
    layer.label_visible = false;
    layer.style = overlay::OutlineStyle{overlay::Stroke{color, 3}, overlay::Insets{8, 8, 8, 8}, 8};
    return layer;
  };
  const overlay::Color teal{0, 0.608, 0.651, 1};
  const overlay::Color green{0.498, 0.816, 0.188, 1};

  EXPECT_EQ(window::window_text_overlay({}, std::nullopt), overlay::Overlay{});
  EXPECT_EQ(window::window_text_overlay(matches, std::nullopt),
            overlay::Overlay{}.with_layer(outline(matches[0], teal)).with_layer(outline(matches[1], teal)));
  EXPECT_EQ(window::window_text_overlay(matches, 1),
            overlay::Overlay{}
                .with_layer(outline(matches[0], teal))
                .with_layer(outline(matches[1], green))
                .with_layer(overlay::ClickTarget::at({40, 45})
                                .with_cursor_label("kiv · click")
                                .with_status("text click delivered")));
  // A selection beyond the matches marks nothing and adds no click target.
  EXPECT_EQ(window::window_text_overlay(matches, 2), window::window_text_overlay(matches, std::nullopt));
}

}  // namespace
}  // namespace kiv::cli_invoke::commands
