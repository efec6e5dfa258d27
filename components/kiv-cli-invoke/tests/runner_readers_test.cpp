// The routed commands' argument readers over crafted argument maps.

#include <gtest/gtest.h>

#include <any>
#include <cmath>
#include <memory>
#include <limits>
#include <optional>
#include <string>

#include "kiv/cli_invoke/args/input_args.hpp"
#include "kiv/cli_invoke/runner/readers.hpp"

namespace kiv::cli_invoke::runner {
namespace {

namespace dc = kiv::driver_common;
using kiv::base::Duration;

InvokeCommandInput input_of(std::string command_id, ArgumentMap args,
                            std::optional<ExecutionTarget> target = std::nullopt) {
  InvokeCommandInput input;
  input.command_id = std::move(command_id);
  input.args = std::move(args);
  input.target = std::move(target);
  return input;
}

template <typename T>
std::string error_of(const ReadResult<T>& result) {
  return result ? std::string("<accepted>") : result.error();
}

TEST(RunnerReaders, ScreenPointReadsXThenYThenFiniteness) {
  struct Case {
    const char* label;
    ArgumentMap args;
    const char* error;
  } cases[] = {
      {"input.clickPoint", {}, "input.clickPoint omitted its x coordinate"},
      {"input.clickPoint", {{"x", "1"}}, "input.clickPoint omitted its y coordinate"},
      {"input.clickPoint", {{"x", "abc"}, {"y", "1"}},
       "input.clickPoint has invalid x coordinate: invalid float literal"},
      {"input.clickPoint", {{"x", ""}, {"y", ""}},
       "input.clickPoint has invalid x coordinate: cannot parse float from empty string"},
      // y is not read once x has failed.
      {"input.clickPoint", {{"x", "abc"}}, "input.clickPoint has invalid x coordinate: invalid float literal"},
      {"input.clickPoint", {{"x", "1"}, {"y", "1,5"}},
       "input.clickPoint has invalid y coordinate: invalid float literal"},
      {"input.moveMouse", {{"x", "inf"}, {"y", "0"}}, "input.moveMouse requires finite coordinates"},
      {"input.moveMouse", {{"x", "+1e999"}, {"y", "0"}}, "input.moveMouse requires finite coordinates"},
      {"input.moveMouse", {{"x", "0"}, {"y", "NaN"}}, "input.moveMouse requires finite coordinates"},
  };
  for (const auto& c : cases) {
    auto result = selected_screen_point(input_of(c.label, c.args), c.label);
    EXPECT_EQ(error_of(result), c.error);
  }
  // From the command line, a coordinate that is not finite has no map
  // entry; the record still holds it, and it is refused as in-process.
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  for (auto [x, y] : {std::pair{nan, 10.0}, std::pair{10.0, -inf}}) {
    auto click = input_of("input.clickPoint", std::isfinite(x) ? ArgumentMap{{"x", "10"}} : ArgumentMap{{"y", "10"}});
    ClickPointArgs clicked;
    clicked.x = x;
    clicked.y = y;
    click.typed_args = std::make_shared<const std::any>(clicked);
    EXPECT_EQ(error_of(selected_screen_point(click, "input.clickPoint")), "input.clickPoint requires finite coordinates");
    auto move = input_of("input.moveMouse", {});
    MoveMouseArgs moved;
    moved.x = x;
    moved.y = y;
    move.typed_args = std::make_shared<const std::any>(moved);
    EXPECT_EQ(error_of(selected_screen_point(move, "input.moveMouse")), "input.moveMouse requires finite coordinates");
  }
  auto point = selected_screen_point(input_of("input.moveMouse", {{"x", "+10.5"}, {"y", "-1e2"}}), "input.moveMouse");
  ASSERT_TRUE(point) << point.error();
  EXPECT_EQ(point.value(), (dc::ScreenPoint{{10.5, -100}}));
}

TEST(RunnerReaders, ClickOptionsDefaultsByCommand) {
  struct Case {
    const char* command;
    dc::InputPolicy policy;
  } cases[] = {
      {"screen.clickText", dc::InputPolicy::ForegroundPreferred},
      {"window.clickText", dc::InputPolicy::BackgroundPreferred},
      {"input.clickPoint", dc::InputPolicy::BackgroundPreferred},
  };
  for (const auto& c : cases) {
    auto options = selected_click_options(input_of(c.command, {}));
    ASSERT_TRUE(options) << options.error();
    EXPECT_EQ(options.value(), (dc::ClickOptions{c.policy, dc::Click::single(),
                                                 dc::WindowClickStrategy::ChromiumCompatible}))
        << c.command;
  }
}

TEST(RunnerReaders, ClickOptionsAcceptedForms) {
  struct Case {
    ArgumentMap args;
    dc::ClickOptions expected;
  } cases[] = {
      {{{"input-policy", "background-only"}},
       {dc::InputPolicy::BackgroundOnly, dc::Click::single(), dc::WindowClickStrategy::ChromiumCompatible}},
      {{{"input-policy", "foreground-preferred"}},
       {dc::InputPolicy::ForegroundPreferred, dc::Click::single(), dc::WindowClickStrategy::ChromiumCompatible}},
      {{{"click-count", "1"}, {"click-interval-ms", "0"}},
       {dc::InputPolicy::BackgroundPreferred, dc::Click::single(), dc::WindowClickStrategy::ChromiumCompatible}},
      // The cap is for repeated clicks only: a single click drops the interval.
      {{{"click-count", "1"}, {"click-interval-ms", "70000"}},
       {dc::InputPolicy::BackgroundPreferred, dc::Click::single(), dc::WindowClickStrategy::ChromiumCompatible}},
      {{{"click-count", "+2"}, {"click-interval-ms", "1500"}},
       {dc::InputPolicy::BackgroundPreferred, dc::Click::double_click(Duration{1, 500'000'000}),
        dc::WindowClickStrategy::ChromiumCompatible}},
      {{{"click-count", "2"}},
       {dc::InputPolicy::BackgroundPreferred, dc::Click::double_click(Duration::from_millis(75)),
        dc::WindowClickStrategy::ChromiumCompatible}},
      {{{"click-count", "3"}, {"click-interval-ms", "60000"}},
       {dc::InputPolicy::BackgroundPreferred, dc::Click::repeated(3, Duration{60, 0}),
        dc::WindowClickStrategy::ChromiumCompatible}},
      {{{"click-count", "255"}, {"click-interval-ms", "1"}},
       {dc::InputPolicy::BackgroundPreferred, dc::Click::repeated(255, Duration{0, 1'000'000}),
        dc::WindowClickStrategy::ChromiumCompatible}},
  };
  for (const auto& c : cases) {
    auto options = selected_click_options(input_of("window.clickText", c.args));
    ASSERT_TRUE(options) << options.error();
    EXPECT_EQ(options.value(), c.expected);
  }
}

TEST(RunnerReaders, ClickOptionsRefusalsInCheckOrder) {
  struct Case {
    ArgumentMap args;
    const char* error;
  } cases[] = {
      {{{"input-policy", "Background-Only"}}, R"(screen.clickText has unknown --input-policy "Background-Only")"},
      {{{"input-policy", "fore\"ground\n"}}, R"(screen.clickText has unknown --input-policy "fore\"ground\n")"},
      {{{"input-policy", "nope"}, {"click-count", "0"}}, R"(screen.clickText has unknown --input-policy "nope")"},
      {{{"click-count", "0"}}, "screen.clickText requires --click-count within 1..=255"},
      {{{"click-count", "256"}}, "screen.clickText requires --click-count within 1..=255"},
      {{{"click-count", "-1"}}, "screen.clickText has invalid --click-count: invalid digit found in string"},
      {{{"click-count", ""}}, "screen.clickText has invalid --click-count: cannot parse integer from empty string"},
      {{{"click-count", "4294967296"}},
       "screen.clickText has invalid --click-count: number too large to fit in target type"},
      {{{"click-count", "0"}, {"click-interval-ms", "abc"}}, "screen.clickText requires --click-count within 1..=255"},
      {{{"click-interval-ms", "1.5"}}, "screen.clickText has invalid --click-interval-ms: invalid digit found in string"},
      {{{"click-interval-ms", "18446744073709551616"}},
       "screen.clickText has invalid --click-interval-ms: number too large to fit in target type"},
      {{{"click-count", "2"}, {"click-interval-ms", "0"}},
       "screen.clickText requires a positive --click-interval-ms for repeated clicks"},
      {{{"click-count", "3"}, {"click-interval-ms", "60001"}}, "screen.clickText --click-interval-ms must not exceed 60000"},
      {{{"click-count", "2"}, {"click-interval-ms", "18446744073709551615"}},
       "screen.clickText --click-interval-ms must not exceed 60000"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(error_of(selected_click_options(input_of("screen.clickText", c.args))), c.error);
  }
}

TEST(RunnerReaders, ScreenRegionReadsFourValuesThenChecksThem) {
  const ArgumentMap whole = {{"x", "-10"}, {"y", "+0.5"}, {"width", "200"}, {"height", "1e2"}};
  auto region = selected_screen_region(input_of("screen.captureRegion", whole));
  ASSERT_TRUE(region) << region.error();
  EXPECT_EQ(region.value(), (dc::Rect{{-10, 0.5}, {200, 100}}));

  auto with = [&](std::initializer_list<std::pair<const std::string, std::string>> changes,
                  std::optional<std::string> removed = std::nullopt) {
    ArgumentMap args = whole;
    for (const auto& [key, value] : changes) args[key] = value;
    if (removed) args.erase(*removed);
    return error_of(selected_screen_region(input_of("screen.captureRegion", args)));
  };
  EXPECT_EQ(with({}, "height"), "screen.captureRegion omitted --height");
  EXPECT_EQ(with({{"width", "abc"}}, "height"), "screen.captureRegion has invalid --width: invalid float literal");
  EXPECT_EQ(with({{"x", ""}}, "y"), "screen.captureRegion has invalid --x: cannot parse float from empty string");
  EXPECT_EQ(with({}, "x"), "screen.captureRegion omitted --x");
  EXPECT_EQ(with({{"x", "NaN"}}), "screen.captureRegion requires finite --x and --y");
  EXPECT_EQ(with({{"y", "-inf"}, {"width", "0"}}), "screen.captureRegion requires finite --x and --y");
  for (const auto& [name, value] : {std::pair{"width", "0"}, std::pair{"height", "-1"}, std::pair{"width", "inf"},
                                    std::pair{"height", "nan"}, std::pair{"height", "-0"}}) {
    EXPECT_EQ(with({{name, value}}), "screen.captureRegion requires --width and --height greater than zero")
        << name << "=" << value;
  }
}

TEST(RunnerReaders, WindowSelectorFromTargetAndTitle) {
  dc::AppSelector frontmost;
  frontmost.frontmost = true;
  dc::AppSelector bundle;
  bundle.bundle_id = dc::TextMatcher::exact("org.example.Editor");

  auto selector = selected_window_selector(input_of("window.capture", {}));
  EXPECT_EQ(selector, (dc::WindowSelector{std::nullopt, frontmost, true}));

  selector = selected_window_selector(
      input_of("window.capture", {{"title", "  Notes "}}, ExecutionTarget::application("org.example.Editor")));
  EXPECT_EQ(selector, (dc::WindowSelector{dc::TextMatcher::contains("  Notes "), bundle, false}));

  // Blank titles (Unicode white space too) select the main visible window.
  for (const char* title : {"   ", "", "\t\u3000"}) {
    selector = selected_window_selector(
        input_of("window.capture", {{"title", title}}, ExecutionTarget::application("org.example.Editor")));
    EXPECT_EQ(selector, (dc::WindowSelector{std::nullopt, bundle, true})) << title;
  }

  // Only an application target names the application; the map's own
  // "target" entry is not consulted.
  for (const auto& target : {ExecutionTarget::window("12"), ExecutionTarget::display("1")}) {
    selector = selected_window_selector(input_of("window.capture", {{"target", "app:org.example.Editor"}}, target));
    EXPECT_EQ(selector, (dc::WindowSelector{std::nullopt, frontmost, true}));
  }
}

TEST(RunnerReaders, MatchedWindowPointIncludesTheEdges) {
  dc::Window window;
  window.frame = {{100, 50}, {400, 300}};
  auto match_centred_at = [](double x, double y) {
    dc::OcrMatch match;
    match.text = "Continue";
    match.bounds = {{x - 20, y - 10}, {40, 20}};
    return match;
  };
  struct Case {
    double x;
    double y;
    std::optional<dc::Point> local;
    const char* error;
  } cases[] = {
      {500, 70, dc::Point{400, 20}, nullptr},
      {100, 350, dc::Point{0, 300}, nullptr},
      {500.5, 70, std::nullopt, "recognized text point 500.5,70 is outside resolved window bounds"},
      {300, 49, std::nullopt, "recognized text point 300,49 is outside resolved window bounds"},
      {99, 60, std::nullopt, "recognized text point 99,60 is outside resolved window bounds"},
      {std::nan(""), 70, std::nullopt, "recognized text point NaN,70 is outside resolved window bounds"},
      {1e20, 70, std::nullopt, "recognized text point 100000000000000000000,70 is outside resolved window bounds"},
  };
  for (const auto& c : cases) {
    auto point = matched_window_point(window, match_centred_at(c.x, c.y));
    if (c.local) {
      ASSERT_TRUE(point) << point.error();
      EXPECT_EQ(point.value(), dc::WindowPoint{*c.local});
    } else {
      EXPECT_EQ(error_of(point), c.error);
    }
  }
}

}  // namespace
}  // namespace kiv::cli_invoke::runner
