#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "commands/command_bodies.hpp"
#include "commands_fixtures.hpp"
#include "kiv/base/json.hpp"
#include "kiv/cli_invoke/commands/display.hpp"
#include "kiv/driver_macos/fake_capture_library.hpp"
#include "kiv/driver_overlay_common/components.hpp"

namespace kiv::cli_invoke::commands::display {
namespace {

using namespace kiv::cli_invoke::commands::testing;
using kiv::driver_common::Capture;
using kiv::driver_common::Display;
using kiv::driver_common::DisplayCapture;
using kiv::driver_common::Rect;
using kiv::driver_macos::FakeCaptureLibrary;
using kiv::driver_macos::LibraryMonitor;
using Rows = std::vector<std::vector<std::string>>;

const std::string kNoDisplays =
    "screen_recording permission was denied: fake returned no displays; run `kiv doctor --json` and grant Screen "
    "Recording to the terminal or agent process that launches KIV";

Display display(std::string id, std::optional<std::string> name, Rect frame, double scale, bool primary,
                std::optional<bool> builtin) {
  Display out;
  out.id = std::move(id);
  out.name = std::move(name);
  out.frame = frame;
  out.scale_factor = scale;
  out.is_primary = primary;
  out.is_builtin = builtin;
  return out;
}

// A laptop panel and an external screen to its right.
std::vector<Display> laptop_and_external() {
  return {display("1", "display_0", {{0, 0}, {1512, 982}}, 2, true, true),
          display("2", "display_1", {{1512, 0}, {1920, 1080}}, 1, false, false)};
}

TEST(DisplayListReport, RowsFollowTheDisplaysAndOnlyTheWideTableHasKind) {
  InvokeReport report = display_list_report(laptop_and_external());
  EXPECT_EQ(fields_of(report), (Fields{{"Result", "2 display(s)"}}));
  ASSERT_EQ(report.tables.size(), 1u);
  ASSERT_EQ(report.wide_tables.size(), 1u);
  EXPECT_EQ(report.tables[0].headers, (std::vector<std::string>{"REF", "ROLE", "NAME", "FRAME", "SCALE"}));
  EXPECT_EQ(cells_of(report.tables[0]), (Rows{{"1", "primary", "display_0", "0,0 1512x982", "2.000"},
                                              {"2", "secondary", "display_1", "1512,0 1920x1080", "1.000"}}));
  EXPECT_EQ(report.wide_tables[0].headers,
            (std::vector<std::string>{"REF", "ROLE", "NAME", "FRAME", "SCALE", "KIND"}));
  EXPECT_EQ(cells_of(report.wide_tables[0]),
            (Rows{{"1", "primary", "display_0", "0,0 1512x982", "2.000", "built-in"},
                  {"2", "secondary", "display_1", "1512,0 1920x1080", "1.000", "external"}}));
  EXPECT_TRUE(report.sections.empty());
}

TEST(DisplayRow, CellsOfUnusualDisplays) {
  struct Case {
    Display display;
    std::vector<std::string> wide_cells;
  };
  const Case cases[] = {
      // No name: the label falls back to the id; unknown kind.
      {display("69734272", std::nullopt, {{0, 0}, {800, 600}}, 1, false, std::nullopt),
       {"69734272", "secondary", "display 69734272", "0,0 800x600", "1.000", "unknown"}},
      // Frames round ties to even; negative origins keep their sign.
      {display("3", "left", {{-1440, 2.5}, {1440, 900}}, 1.5, false, false),
       {"3", "secondary", "left", "-1440,2 1440x900", "1.500", "external"}},
      {display("4", "odd", {{3.5, 0.4}, {1023.5, 767.5}}, 1.25, true, true),
       {"4", "primary", "odd", "4,0 1024x768", "1.250", "built-in"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DisplayRow::cells(DisplayRow::from(c.display), {std::nullopt, true}), c.wide_cells);
  }
}

TEST(ListDisplaysOutput, ResultIsTheObservedDisplaysWithNoArtifacts) {
  auto output = list_displays_output({laptop_and_external()});
  ASSERT_TRUE(output.ok()) << output.error();
  ASSERT_TRUE(output->value.has_value());
  EXPECT_EQ(output->value->at("displays").size(), 2u);
  EXPECT_EQ(kiv::base::to_json_compact(output->value->at("displays")[1]),
            R"({"coordinate_space":"screen","frame":{"origin":{"x":1512.0,"y":0.0},"size":{"height":1080.0,)"
            R"("width":1920.0}},"id":"2","is_builtin":false,"is_primary":false,"name":"display_1",)"
            R"("scale_factor":1.0})");
  EXPECT_TRUE(output->artifacts.empty());
}

DisplayCapture captured_display(std::optional<std::string> fallback) {
  Capture capture;
  capture.image = kiv::driver_common::RgbaImage{3024, 1964, {}};
  capture.bounds = {{0, 0}, {1512, 982}};
  capture.scale_factor = 2;
  capture.backend = "x11.macos";
  capture.fallback_reason = std::move(fallback);
  return DisplayCapture{laptop_and_external()[0], std::move(capture)};
}

TEST(DisplayCaptureOutput, ReportsTheCaptureContractInOrder) {
  const Fields six{{"Display", "display_0"},      {"Display ID", "1"},      {"Display frame", "0,0 1512x982"},
                   {"Capture bounds", "0,0 1512x982"}, {"Pixel size", "3024x1964"}, {"Scale factor", "2.000"}};
  struct Case {
    std::optional<std::string> fallback;
    Fields fields;
    std::string fallback_json;
  };
  Fields with_reason = six;
  with_reason.emplace_back("Fallback reason", "slow path");
  const Case cases[] = {{std::nullopt, six, "null"}, {"slow path", with_reason, R"("slow path")"}};
  for (const Case& c : cases) {
    auto output = display_capture_output(captured_display(c.fallback), std::nullopt);
    ASSERT_TRUE(output.ok()) << output.error();
    EXPECT_EQ(fields_of(*output->report), c.fields);
    EXPECT_TRUE(output->report->tables.empty());
    EXPECT_TRUE(output->artifacts.empty());
    EXPECT_EQ(kiv::base::to_json_compact(output->value->at("capture")),
              R"({"backend":"x11.macos","bounds":{"origin":{"x":0.0,"y":0.0},"size":{"height":982.0,"width":1512.0}},)"
              R"("fallback_reason":)" + c.fallback_json +
                  R"(,"pixel_dimensions":{"height":1964,"width":3024},"scale_factor":2.0})");
    EXPECT_EQ(output->value->at("display").at("id"), "1");
  }
}

// The handlers, over a scripted capture library.
class DisplayCommand : public ::testing::Test {
 protected:
  void use(std::vector<LibraryMonitor> monitors) { library->monitor_list = std::move(monitors); }

  std::shared_ptr<FakeCaptureLibrary> library = std::make_shared<FakeCaptureLibrary>();
  kiv::driver_macos::ScopedCaptureLibrary installed{library};
  ScriptedOverlay overlay;
};

TEST_F(DisplayCommand, ListReportsEveryMonitor) {
  use({FakeCaptureLibrary::monitor(7, 0, 0, 1280, 800), FakeCaptureLibrary::monitor(9, 1280, 0, 640, 480)});
  auto outcome = list_displays(input_for("display.list")).run();
  ASSERT_TRUE(outcome.ok()) << outcome.error().message;
  EXPECT_EQ(fields_of(*outcome->report), (Fields{{"Result", "2 display(s)"}}));
  EXPECT_EQ(cells_of(outcome->report->tables[0]),
            (Rows{{"7", "secondary", "display_0", "0,0 1280x800", "1.000"},
                  {"9", "secondary", "display_1", "1280,0 640x480", "1.000"}}));
}

TEST_F(DisplayCommand, NoMonitorFailsBothCommandsWithThePermissionText) {
  use({});
  const std::pair<FailureCode, std::string> expected{FailureCode::CommandFailed, kNoDisplays};
  EXPECT_EQ(failure_of(list_displays(input_for("display.list")).run()), expected);
  EXPECT_EQ(failure_of(capture_display_body(input_for("display.capture"), overlay.show())), expected);
  EXPECT_TRUE(overlay.shown.empty());
}

TEST_F(DisplayCommand, DryRunsObserveNothing) {
  use({FakeCaptureLibrary::monitor(7, 0, 0, 1280, 800)});
  for (const char* id : {"display.list", "display.capture"}) {
    InvokeCommandInput input = input_for(id, {{"overlay", "no"}});
    input.dry_run = true;
    InvokeOutcome outcome = std::string(id) == "display.list" ? list_displays(std::move(input)).run()
                                                               : capture_display_body(std::move(input), overlay.show());
    EXPECT_TRUE(is_empty_output(outcome)) << id;
  }
  EXPECT_TRUE(library->calls.empty());
  EXPECT_TRUE(overlay.shown.empty());
}

TEST_F(DisplayCommand, CaptureTakesThePrimaryDisplayAndFramesIt) {
  use({FakeCaptureLibrary::monitor(5, -800, 0, 800, 600), FakeCaptureLibrary::monitor(6, 0, 0, 1280, 800, true)});
  auto outcome = capture_display_body(input_for("display.capture"), overlay.show());
  ASSERT_TRUE(outcome.ok()) << outcome.error().message;
  EXPECT_EQ(library->calls, (std::vector<std::string>{"monitors", "capture_monitor 6"}));
  EXPECT_EQ(fields_of(*outcome->report),
            (Fields{{"Display", "display_1"},
                    {"Display ID", "6"},
                    {"Display frame", "0,0 1280x800"},
                    {"Capture bounds", "0,0 1280x800"},
                    {"Pixel size", "1280x800"},
                    {"Scale factor", "1.000"},
                    {"Overlay", "shown (1 layers)"}}));
  // Nothing records artifacts here.
  EXPECT_TRUE(outcome->artifacts.empty());

  ASSERT_EQ(overlay.shown.size(), 1u);
  kiv::driver_overlay_common::CaptureFrame expected =
      kiv::driver_overlay_common::CaptureFrame::around({0, 0, 1280, 800});
  expected.label = "display_1";
  EXPECT_EQ(overlay.shown[0], kiv::driver_overlay_common::Overlay{}.with_layer(expected));
  EXPECT_EQ(overlay.options[0],
            kiv::driver_overlay::presentation_options(kiv::driver_overlay::kCaptureOverlayHold));
}

TEST_F(DisplayCommand, OverlayOutcomesOfACapture) {
  use({FakeCaptureLibrary::monitor(6, 0, 0, 1280, 800, true)});
  struct Case {
    std::optional<std::string> overlay_arg;
    std::optional<std::string> facade_failure;
    std::pair<FailureCode, std::string> failure;  // or "<succeeded>"
    std::string overlay_field;
  };
  const std::string invalid =
      "display.capture received invalid --overlay value \"no\": provided string was not `true` or `false`";
  const Case cases[] = {
      {"false", std::nullopt, {FailureCode::Backend, "<succeeded>"}, "disabled"},
      {"true", std::nullopt, {FailureCode::Backend, "<succeeded>"}, "shown (1 layers)"},
      {std::nullopt, "overlay unavailable: not built",
       {FailureCode::Backend, "<succeeded>"}, "unavailable: overlay unavailable: not built"},
      {"no", std::nullopt, {FailureCode::CommandFailed, invalid}, ""},
  };
  for (const Case& c : cases) {
    library->calls.clear();
    ScriptedOverlay scripted;
    scripted.failure = c.facade_failure;
    ArgumentMap args;
    if (c.overlay_arg) args["overlay"] = *c.overlay_arg;
    auto outcome = capture_display_body(input_for("display.capture", args), scripted.show());
    EXPECT_EQ(failure_of(outcome), c.failure);
    // The capture happens before the overlay in every case.
    EXPECT_EQ(library->calls, (std::vector<std::string>{"monitors", "capture_monitor 6"}));
    if (outcome.ok()) {
      EXPECT_EQ(outcome->report->fields.back().value, c.overlay_field);
    }
  }
}

}  // namespace
}  // namespace kiv::cli_invoke::commands::display
