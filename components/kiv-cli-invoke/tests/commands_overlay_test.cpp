#include <any>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "commands_fixtures.hpp"
#include "kiv/cli_invoke/commands/overlay.hpp"
#include "kiv/cli_invoke/handlers.hpp"

namespace kiv::cli_invoke::commands::overlay {
namespace {

using testing::Fields;
using testing::fields_of;
using testing::input_for;
using testing::ScriptedOverlay;

InvokeCommandInput typed(std::string id, std::any record) {
  InvokeCommandInput input = input_for(std::move(id));
  input.typed_args = std::make_shared<const std::any>(std::move(record));
  return input;
}

TEST(OverlayPlanning, PlanOverlayPicksThePlannerOrRefuses) {
  struct Case {
    InvokeCommandInput input;
    std::string failure;  // empty: plans
  };
  ClickTargetArgs flat{20, 20, 0, 80};
  std::vector<Case> cases;
  cases.push_back({input_for("overlay.cursor"), "overlay.cursor omitted typed arguments"});
  cases.push_back({typed("display.list", CursorArgs{}), "display.list is not an overlay planner command"});
  cases.push_back({typed("overlay.cursor", StatusArgs{}), "overlay.cursor argument type mismatch"});
  cases.push_back({typed("overlay.clickTarget", flat),
                   "overlay.clickTarget requires positive finite --width and --height"});
  cases.push_back({typed("overlay.status", StatusArgs{1, 2, "t"}), ""});
  for (const Case& c : cases) {
    auto plan = plan_overlay(c.input);
    if (c.failure.empty()) {
      ASSERT_TRUE(plan.ok()) << plan.error();
      EXPECT_EQ(plan->component, "Status");
    } else {
      ASSERT_FALSE(plan.ok()) << c.input.command_id;
      EXPECT_EQ(plan.error(), c.failure);
    }
  }
}

TEST(OverlayPlanning, SelectedOutputReportsShownWithoutACount) {
  auto plan = plan_click_target("overlay.clickTarget", ClickTargetArgs{20, 20, 200, 80});
  ASSERT_TRUE(plan.ok());
  EXPECT_EQ(plan->overlay.layers.size(), 3u);
  for (bool shown : {true, false}) {
    auto output = selected_overlay_output(*plan, shown);
    EXPECT_FALSE(output.value);
    EXPECT_TRUE(output.artifacts.empty());
    EXPECT_EQ(fields_of(*output.report), (Fields{{"Component", "ClickTarget"},
                                                 {"Layers", "3"},
                                                 {"Motion", "320 ms"},
                                                 {"Hold", "2000 ms"},
                                                 {"Overlay", shown ? "shown" : "disabled"}}));
  }
}

TEST(OverlayPlanning, CursorSvgLimitAndDefaults) {
  CursorArgs args{320, 240};
  args.svg = std::string(262'144, ' ');
  auto plan = plan_cursor("overlay.cursor", args);
  ASSERT_TRUE(plan.ok());
  const auto& cursor = std::get<common::Cursor>(plan->overlay.layers[0]);
  EXPECT_EQ(cursor.style, common::CursorStyle{});
  args.svg = std::string(262'145, ' ');
  EXPECT_EQ(plan_cursor("overlay.cursor", args).error(), "overlay.cursor cursor SVG exceeds 256 KiB");
}

TEST(DebugOutput, PresentsAndReportsOrFailsWithTheComponent) {
  auto plan = plan_outline("overlay.outline", OutlineArgs{20, 20, 400, 240});
  ASSERT_TRUE(plan.ok());
  ScriptedOverlay overlay;
  auto input = input_for("overlay.outline");
  auto shown = debug_output(input, "Outline", plan->overlay, plan->options, overlay.show());
  ASSERT_TRUE(shown.ok());
  EXPECT_EQ(fields_of(*shown->report).back(), (std::pair<std::string, std::string>{"Overlay", "shown (1 layers)"}));
  EXPECT_EQ(overlay.shown.size(), 1u);

  overlay.failure = "overlay unavailable: cannot open X display (unset)";
  auto failed = debug_output(input, "Outline", plan->overlay, plan->options, overlay.show());
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "overlay.Outline could not be shown: overlay unavailable: cannot open X display (unset)");

  // An invalid switch fails; a dry run never reads it and never shows.
  auto bad_switch = input_for("overlay.cursor", {{"overlay", "no"}});
  overlay.shown.clear();
  auto refused = debug_output(bad_switch, "Cursor", plan->overlay, plan->options, overlay.show());
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(),
            "overlay.cursor received invalid --overlay value \"no\": provided string was not `true` or `false`");
  bad_switch.dry_run = true;
  auto dry = debug_output(bad_switch, "Cursor", plan->overlay, plan->options, overlay.show());
  ASSERT_TRUE(dry.ok());
  EXPECT_EQ(fields_of(*dry->report).back().second, "disabled");
  EXPECT_TRUE(overlay.shown.empty());
}

TEST(OverlayHandlers, DecodeTheFlatMapAndRefuseWhatThePlannerRefuses) {
  auto input = input_for("overlay.status", {{"x", "1"}, {"y", "2"}, {"text", "t"}, {"padding", "-1"}});
  input.dry_run = true;
  auto outcome = handler_for("overlay.status")(std::move(input)).run();
  EXPECT_EQ(testing::failure_of(outcome),
            (std::pair<FailureCode, std::string>{FailureCode::CommandFailed,
                                                 "overlay.status requires finite non-negative --padding"}));
  auto missing = input_for("overlay.outline", {{"x", "1"}, {"y", "2"}, {"width", "3"}});
  missing.dry_run = true;
  EXPECT_EQ(testing::failure_of(handler_for("overlay.outline")(std::move(missing)).run()).second,
            "missing field `height`");
}

TEST(OverlayHandlers, LengthsAboveTheirCapsAreRefusedNamingTheOptionAndItsLimit) {
  const ArgumentMap rect{{"x", "0"}, {"y", "0"}, {"width", "100"}, {"height", "100"}};
  const ArgumentMap point{{"x", "0"}, {"y", "0"}};
  struct Case {
    std::string command;
    ArgumentMap base;
    ArgumentMap extra;
    std::string failure;  // empty: plans
  };
  const Case cases[] = {
      {"overlay.outline", rect, {{"width", "100000"}}, "overlay.outline requires --width of at most 32768"},
      {"overlay.outline", rect, {{"height", "32769"}}, "overlay.outline requires --height of at most 32768"},
      {"overlay.outline", rect, {{"width", "32768"}, {"height", "32768"}}, ""},
      {"overlay.outline", rect, {{"border-width", "100000000"}}, "overlay.outline requires --border-width of at most 32768"},
      {"overlay.outline", rect, {{"padding", "100000000"}}, "overlay.outline requires --padding of at most 32768"},
      {"overlay.outline", rect, {{"corner-radius", "1e9"}}, "overlay.outline requires --corner-radius of at most 32768"},
      {"overlay.captureFrame", rect, {{"border-width", "1e8"}},
       "overlay.captureFrame requires --border-width of at most 32768"},
      {"overlay.captureFrame", rect, {{"width", "1e300"}}, "overlay.captureFrame requires --width of at most 32768"},
      {"overlay.clickTarget", rect, {{"border-width", "1e8"}},
       "overlay.clickTarget requires --border-width of at most 32768"},
      {"overlay.clickTarget", rect, {{"outline-padding", "1e8"}}, "overlay.clickTarget requires --padding of at most 32768"},
      {"overlay.clickTarget", rect, {{"status-padding", "40000"}},
       "overlay.clickTarget requires --padding of at most 32768"},
      {"overlay.clickTarget", rect, {{"status-corner-radius", "1e6"}},
       "overlay.clickTarget requires --corner-radius of at most 32768"},
      {"overlay.cursor", point, {{"sprite-size", "100000"}}, "overlay.cursor requires --sprite-size of at most 1024"},
      {"overlay.cursor", point, {{"sprite-size", "1024"}}, ""},
      {"overlay.cursor", point, {{"padding", "1e8"}}, "overlay.cursor requires --padding of at most 32768"},
      {"overlay.status", {{"x", "0"}, {"y", "0"}, {"text", "t"}}, {{"padding", "100000000"}},
       "overlay.status requires --padding of at most 32768"},
      {"overlay.status", {{"x", "0"}, {"y", "0"}, {"text", "t"}}, {{"corner-radius", "32768.5"}},
       "overlay.status requires --corner-radius of at most 32768"},
  };
  for (const Case& c : cases) {
    ArgumentMap args = c.base;
    for (const auto& [key, value] : c.extra) args[key] = value;
    auto input = input_for(c.command, args);
    input.dry_run = true;
    auto outcome = handler_for(c.command)(std::move(input)).run();
    if (c.failure.empty()) {
      EXPECT_TRUE(outcome.ok()) << c.command << ": " << outcome.error().message;
    } else {
      EXPECT_EQ(testing::failure_of(outcome), (std::pair<FailureCode, std::string>{FailureCode::CommandFailed, c.failure}))
          << c.command;
    }
  }
}

}  // namespace
}  // namespace kiv::cli_invoke::commands::overlay
