#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "commands_fixtures.hpp"
#include "kiv/base/json.hpp"
#include "kiv/cli_invoke/args/screen_args.hpp"
#include "kiv/cli_invoke/commands/screen.hpp"
#include "kiv/driver_macos/fake_capture_library.hpp"

namespace kiv::cli_invoke::commands::screen {
namespace {

using namespace kiv::cli_invoke::commands::testing;
using kiv::driver_macos::FakeCaptureLibrary;

const std::string kNotPositive = "screen.captureRegion requires --width and --height greater than zero";
const std::string kNotFinite = "screen.captureRegion requires finite --x and --y";

ArgumentMap region(std::string x, std::string y, std::string width, std::string height) {
  return {{"x", std::move(x)}, {"y", std::move(y)}, {"width", std::move(width)}, {"height", std::move(height)}};
}

// One 1280x800 display at the origin and a 640x480 one to its right.
class ScreenRegion : public ::testing::Test {
 protected:
  ScreenRegion() {
    library->monitor_list = std::vector<kiv::driver_macos::LibraryMonitor>{
        FakeCaptureLibrary::monitor(41, 0, 0, 1280, 800, true), FakeCaptureLibrary::monitor(42, 1280, 0, 640, 480)};
  }

  InvokeOutcome run(ArgumentMap args, bool dry_run = false) {
    InvokeCommandInput input = input_for("screen.captureRegion", std::move(args));
    input.dry_run = dry_run;
    return capture_region(std::move(input)).run();
  }

  std::shared_ptr<FakeCaptureLibrary> library = std::make_shared<FakeCaptureLibrary>();
  kiv::driver_macos::ScopedCaptureLibrary installed{library};
};

TEST_F(ScreenRegion, RefusedRegions) {
  struct Case {
    ArgumentMap args;
    bool dry_run;
    std::string message;
    bool reaches_library;
  };
  const Case cases[] = {
      {region("0", "0", "0", "10"), false, kNotPositive, false},
      {region("0", "0", "10", "-5"), false, kNotPositive, false},
      {region("0", "0", "nan", "10"), false, kNotPositive, false},
      {region("0", "0", "10", "inf"), false, kNotPositive, false},
      // Position is checked before size.
      {region("inf", "0", "0", "0"), false, kNotFinite, false},
      {region("0", "-inf", "10", "10"), false, kNotFinite, false},
      {region("NaN", "0", "10", "10"), false, kNotFinite, false},
      {region("0", "0", "0", "10"), true, kNotPositive, false},
      // The display facade refuses what the command lets through.
      {region("0", "0", "10.5", "10"), false, "region width must be an integer in backend capture units", true},
      {region("1200", "0", "200", "10"), false, "display containing region was not found", true},
      {region("0.5", "0", "10", "10"), false, "region x must be an integer in backend capture units", true},
      {{{"x", "0"}, {"y", "0"}, {"width", "10"}}, false, "missing field `height`", false},
  };
  for (const Case& c : cases) {
    library->calls.clear();
    EXPECT_EQ(failure_of(run(c.args, c.dry_run)), std::make_pair(FailureCode::CommandFailed, c.message))
        << c.args.at("x") << " " << c.args.at("width");
    EXPECT_EQ(!library->calls.empty(), c.reaches_library) << c.message;
  }
}

TEST_F(ScreenRegion, TargetAndCancellationStopTheCommand) {
  InvokeCommandInput targeted = input_for("screen.captureRegion", region("0", "0", "10", "10"));
  targeted.target = ExecutionTarget::application("com.example");
  EXPECT_EQ(failure_of(capture_region(std::move(targeted)).run()),
            std::make_pair(FailureCode::CommandFailed,
                           std::string("screen.captureRegion cannot use --target until typed app activation is "
                                       "available")));

  InvokeCommandInput cancelled = input_for("screen.captureRegion", region("0", "0", "10", "10"));
  cancelled.cancellation.token().cancel();
  EXPECT_EQ(failure_of(capture_region(std::move(cancelled)).run()),
            std::make_pair(FailureCode::CommandFailed, std::string("invoke cancelled")));
  EXPECT_TRUE(library->calls.empty());
}

TEST_F(ScreenRegion, DryRunWithAValidRegionCapturesNothing) {
  EXPECT_TRUE(is_empty_output(run(region("0", "0", "800", "600"), true)));
  EXPECT_TRUE(library->calls.empty());
}

TEST_F(ScreenRegion, CapturesTheRegionInsideItsDisplay) {
  struct Case {
    ArgumentMap args;
    std::string library_call;
    Fields fields;
    std::string bounds_json;
  };
  const Case cases[] = {
      {region("0", "0", "800", "600"), "capture_monitor_region 41 0 0 800 600",
       {{"Display", "41"}, {"Pixel size", "800x600"}},
       R"({"origin":{"x":0.0,"y":0.0},"size":{"height":600.0,"width":800.0}})"},
      // Touching the right edge of the second display; offsets are its own.
      {region("1600", "10", "320", "20"), "capture_monitor_region 42 320 10 320 20",
       {{"Display", "42"}, {"Pixel size", "320x20"}},
       R"({"origin":{"x":1600.0,"y":10.0},"size":{"height":20.0,"width":320.0}})"},
  };
  for (const Case& c : cases) {
    library->calls.clear();
    ArgumentMap args = c.args;
    args["label"] = "ignored";
    auto outcome = run(args);
    ASSERT_TRUE(outcome.ok()) << outcome.error().message;
    EXPECT_EQ(library->calls, (std::vector<std::string>{"monitors", c.library_call}));
    EXPECT_EQ(fields_of(*outcome->report), c.fields);
    EXPECT_EQ(kiv::base::to_json_compact(outcome->value->at("capture").at("bounds")), c.bounds_json);
    EXPECT_EQ(outcome->value->at("display").at("id"), c.fields[0].second);
    EXPECT_TRUE(outcome->artifacts.empty());
  }
}

TEST_F(ScreenRegion, PixelSizeIsTheImageTheLibraryDelivered) {
  library->region_capture = kiv::driver_macos::LibraryResult<kiv::driver_macos::LibraryImage>(
      FakeCaptureLibrary::image(1600, 1200));
  auto outcome = run(region("0", "0", "800", "600"));
  ASSERT_TRUE(outcome.ok()) << outcome.error().message;
  EXPECT_EQ(fields_of(*outcome->report), (Fields{{"Display", "41"}, {"Pixel size", "1600x1200"}}));
  EXPECT_EQ(kiv::base::to_json_compact(outcome->value->at("capture").at("pixel_dimensions")),
            R"({"height":1200,"width":1600})");
}

}  // namespace
}  // namespace kiv::cli_invoke::commands::screen
