#include <cmath>
#include <utility>

#include "commands/capture_steps.hpp"
#include "commands/report_texts.hpp"
#include "kiv/cli_invoke/args/screen_args.hpp"
#include "kiv/cli_invoke/commands/capture_result.hpp"
#include "kiv/cli_invoke/commands/screen.hpp"
#include "kiv/cli_invoke/handler_arguments.hpp"
#include "kiv/driver_macos/display_api.hpp"

namespace kiv::cli_invoke::commands::screen {

namespace {

constexpr const char* kCapturePurpose = "kiv.driver.screen_region_capture";

bool positive(double value) { return std::isfinite(value) && value > 0; }

InvokeOutcome capture_region_body(InvokeCommandInput input) {
  auto args = take_handler_args<CaptureRegionArgs>(input);
  if (!args) return kiv::base::err(std::move(args).error());
  if (input.target) {
    return kiv::base::err(command_failed(input.command_id + " cannot use --target until typed app activation is available"));
  }
  if (!std::isfinite(args->x) || !std::isfinite(args->y)) {
    return kiv::base::err(command_failed("screen.captureRegion requires finite --x and --y"));
  }
  if (!positive(args->width) || !positive(args->height)) {
    return kiv::base::err(command_failed("screen.captureRegion requires --width and --height greater than zero"));
  }
  if (auto live = input.cancellation.check(); !live) {
    return kiv::base::err(command_failed(std::string(live.error().to_string())));
  }
  if (input.dry_run) return InvokeCommandOutput{};

  kiv::driver_common::CaptureOptions options;
  options.region = kiv::driver_common::Rect{{args->x, args->y}, {args->width, args->height}};
  auto region = kiv::driver_macos::DisplayApi{}.capture_region(std::move(options));
  if (!region) return kiv::base::err(command_failed(region.error().to_string()));
  auto receipt = record_capture_png(kCapturePurpose, region->capture);
  if (!receipt) return kiv::base::err(command_failed(std::move(receipt).error()));
  auto output = region_capture_output(*region, std::move(*receipt));
  if (!output) return kiv::base::err(command_failed(std::move(output).error()));
  return std::move(*output);
}

}  // namespace

kiv::base::Result<InvokeCommandOutput, std::string> region_capture_output(
    const kiv::driver_common::RegionCapture& region, std::optional<kiv::tracing::ArtifactMetadata> receipt) {
  auto output = InvokeCommandOutput::from_result(DisplayCaptureResult{region.display, CaptureResult{region.capture}});
  if (!output) return output;
  const kiv::driver_common::RgbaImage& image = region.capture.image;
  InvokeReport report;
  report.fields = {InvokeReportField::make("Display", region.display.id),
                   InvokeReportField::make("Pixel size", pixel_size_text(image.width, image.height))};
  output->report = std::move(report);
  return InvokeCommandOutput::with_artifacts(std::move(*output), std::move(receipt));
}

InvokeTask capture_region(InvokeCommandInput input) {
  return InvokeTask::deferred([input = std::move(input)]() mutable { return capture_region_body(std::move(input)); });
}

}  // namespace kiv::cli_invoke::commands::screen
