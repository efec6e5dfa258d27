#include "kiv/cli_invoke/commands/display.hpp"

#include <utility>

#include "commands/command_bodies.hpp"
#include "commands/capture_steps.hpp"
#include "commands/report_texts.hpp"
#include "kiv/cli_invoke/args/display_args.hpp"
#include "kiv/cli_invoke/artifact.hpp"
#include "kiv/cli_invoke/commands/capture_result.hpp"
#include "kiv/cli_invoke/handler_arguments.hpp"
#include "kiv/tracing/context.hpp"

namespace kiv::cli_invoke::commands::display {

using kiv::cli_common::Column;
using kiv::cli_common::TableOptions;
using kiv::driver_common::Display;

namespace {

constexpr const char* kCapturePurpose = "kiv.driver.display_capture";

const char* kind_text(const std::optional<bool>& is_builtin) {
  if (!is_builtin) return "unknown";
  return *is_builtin ? "built-in" : "external";
}

}  // namespace

std::string display_label(const Display& display) {
  return display.name ? *display.name : "display " + display.id;
}

DisplayRow DisplayRow::from(const Display& display) {
  return DisplayRow{display.id, display.is_primary ? "primary" : "secondary", display_label(display),
                    frame_text(display.frame), display.scale_factor, kind_text(display.is_builtin)};
}

std::vector<Column> DisplayRow::columns(const TableOptions& options) {
  std::vector<Column> columns{{"REF"}, {"ROLE"}, {"NAME"}, {"FRAME"}, {"SCALE"}};
  if (options.wide) columns.push_back({"KIND"});
  return columns;
}

std::vector<std::string> DisplayRow::cells(const DisplayRow& row, const TableOptions& options) {
  std::vector<std::string> cells{row.reference, row.role, row.name, row.frame, three_decimals(row.scale_factor)};
  if (options.wide) cells.push_back(row.kind);
  return cells;
}

InvokeReport display_list_report(const std::vector<Display>& displays) {
  std::vector<DisplayRow> rows;
  rows.reserve(displays.size());
  for (const Display& display : displays) rows.push_back(DisplayRow::from(display));
  InvokeReport report;
  report.fields.push_back(InvokeReportField::make("Result", std::to_string(displays.size()) + " display(s)"));
  report.tables.push_back(InvokeReportTable::from_rows(rows, TableOptions{std::nullopt, false}));
  report.wide_tables.push_back(InvokeReportTable::from_rows(rows, TableOptions{std::nullopt, true}));
  return report;
}

kiv::base::Result<InvokeCommandOutput, std::string> list_displays_output(
    const kiv::driver_common::ObservedDisplays& observed) {
  auto output = InvokeCommandOutput::from_result(observed);
  if (!output) return output;
  output->report = display_list_report(observed.displays);
  return output;
}

kiv::base::Result<InvokeCommandOutput, std::string> display_capture_output(
    const kiv::driver_common::DisplayCapture& capture, std::optional<kiv::tracing::ArtifactMetadata> artifact) {
  const Display& display = capture.display;
  const kiv::driver_common::Capture& image = capture.capture;
  auto output = InvokeCommandOutput::from_result(DisplayCaptureResult{display, CaptureResult{image}});
  if (!output) return output;
  InvokeReport report;
  report.fields = {
      InvokeReportField::make("Display", display_label(display)),
      InvokeReportField::make("Display ID", display.id),
      InvokeReportField::make("Display frame", frame_text(display.frame)),
      InvokeReportField::make("Capture bounds", frame_text(image.bounds)),
      InvokeReportField::make("Pixel size", pixel_size_text(image.image.width, image.image.height)),
      InvokeReportField::make("Scale factor", three_decimals(image.scale_factor)),
  };
  if (image.fallback_reason) report.fields.push_back(InvokeReportField::make("Fallback reason", *image.fallback_reason));
  output->report = std::move(report);
  return InvokeCommandOutput::with_artifacts(std::move(*output), std::move(artifact));
}

kiv::base::Result<RecordedDisplayCapture, std::string> capture_primary_display_recorded_with_session(
    const kiv::driver_macos::DisplayApi& displays) {
  if (kiv::tracing::Context::current().records_artifacts()) {
    // Encoded while the pixels are copied; the pixels themselves are not kept.
    auto captured = displays.capture_png(kiv::driver_common::CaptureOptions{});
    if (!captured) return kiv::base::err(captured.error().to_string());
    auto artifact = record_capture_encoded_png(kCapturePurpose, std::move(captured->png));
    if (!artifact) return kiv::base::err(std::move(artifact).error());
    return RecordedDisplayCapture{std::move(captured->capture), std::move(*artifact)};
  }
  auto captured = displays.capture(kiv::driver_common::CaptureOptions{});
  if (!captured) return kiv::base::err(captured.error().to_string());
  auto artifact = record_capture_png(kCapturePurpose, captured->capture);
  if (!artifact) return kiv::base::err(std::move(artifact).error());
  return RecordedDisplayCapture{std::move(*captured), std::move(*artifact)};
}

InvokeTask list_displays(InvokeCommandInput input) {
  return InvokeTask::deferred([input = std::move(input)]() mutable -> InvokeOutcome {
    auto args = take_handler_args<ListDisplaysArgs>(input);
    if (!args) return kiv::base::err(std::move(args).error());
    if (input.dry_run) return InvokeCommandOutput{};
    auto observed = kiv::driver_macos::DisplayApi{}.list();
    if (!observed) return kiv::base::err(command_failed(observed.error().to_string()));
    auto output = list_displays_output(*observed);
    if (!output) return kiv::base::err(command_failed(std::move(output).error()));
    return std::move(*output);
  });
}

InvokeTask capture_display(InvokeCommandInput input) {
  return InvokeTask::deferred([input = std::move(input)]() mutable {
    return capture_display_body(std::move(input), kiv::driver_overlay::facade_show());
  });
}

}  // namespace kiv::cli_invoke::commands::display

namespace kiv::cli_invoke::commands {

InvokeOutcome capture_display_body(InvokeCommandInput input, const kiv::driver_overlay::OverlayShow& show) {
  auto args = take_handler_args<CaptureDisplayArgs>(input);
  if (!args) return kiv::base::err(std::move(args).error());
  if (input.dry_run) return InvokeCommandOutput{};
  auto recorded = display::capture_primary_display_recorded_with_session(kiv::driver_macos::DisplayApi{});
  if (!recorded) return kiv::base::err(command_failed(std::move(recorded).error()));
  const kiv::driver_common::Display& captured = recorded->capture.display;
  auto status = show_capture_frame(input, captured.frame, display::display_label(captured), show);
  if (!status) return kiv::base::err(command_failed(std::move(status).error()));
  auto output = display::display_capture_output(recorded->capture, std::move(recorded->artifact));
  if (!output) return kiv::base::err(command_failed(std::move(output).error()));
  output->report->fields.push_back(overlay_report_field(*status));
  return std::move(*output);
}

}  // namespace kiv::cli_invoke::commands
