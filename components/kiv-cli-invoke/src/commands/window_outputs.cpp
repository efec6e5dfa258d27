#include <utility>

#include "commands/report_texts.hpp"
#include "kiv/base/whitespace.hpp"
#include "kiv/cli_invoke/commands/capture_result.hpp"
#include "kiv/cli_invoke/commands/window.hpp"

namespace kiv::cli_invoke::commands::window {

using kiv::cli_common::Column;
using kiv::cli_common::TableOptions;
using kiv::driver_common::Window;

namespace {

std::string present_or(const std::optional<std::string>& value, const char* fallback) {
  return value && !kiv::base::is_blank(*value) ? *value : fallback;
}

std::string flags_text(const Window& window) {
  std::string visibility = window.is_visible ? "visible" : "hidden";
  return window.is_main ? "main," + visibility : visibility;
}

InvokeReportTable window_table(const std::vector<WindowRow>& rows, bool wide) {
  InvokeReportTable table = InvokeReportTable::from_rows(rows, TableOptions{std::nullopt, wide});
  const std::optional<std::uint64_t> none;
  table.max_widths = {none, 18, 40, none};
  if (wide) table.max_widths.insert(table.max_widths.end(), {32, none, none});
  return table;
}

}  // namespace

void to_json(kiv::base::Json& out, const WindowCaptureResult& result) {
  out = kiv::base::Json::object();
  out["window"] = result.window;
  out["capture"] = CaptureResult{result.capture};
}

WindowRow WindowRow::from(const Window& window) {
  return WindowRow{window.reference.id,
                   present_or(window.app_name, "unknown"),
                   present_or(window.title, "untitled"),
                   frame_text(window.frame),
                   present_or(window.app_bundle_id, "unknown"),
                   window.process_id ? std::to_string(*window.process_id) : "unknown",
                   flags_text(window)};
}

std::vector<Column> WindowRow::columns(const TableOptions& options) {
  std::vector<Column> columns{{"REF"}, {"APP"}, {"TITLE"}, {"FRAME"}};
  if (options.wide) columns.insert(columns.end(), {{"BUNDLE"}, {"PID"}, {"FLAGS"}});
  return columns;
}

std::vector<std::string> WindowRow::cells(const WindowRow& row, const TableOptions& options) {
  std::vector<std::string> cells{row.reference, row.app, row.title, row.frame};
  if (options.wide) cells.insert(cells.end(), {row.bundle, row.pid, row.flags});
  return cells;
}

std::vector<InvokeReportField> window_report_fields(const Window& window) {
  std::vector<InvokeReportField> fields{InvokeReportField::make("Window ID", window.reference.id),
                                        InvokeReportField::make("Window frame", frame_text(window.frame))};
  if (window.title) fields.push_back(InvokeReportField::make("Window title", *window.title));
  if (window.app_name) fields.push_back(InvokeReportField::make("Application", *window.app_name));
  if (window.app_bundle_id) fields.push_back(InvokeReportField::make("Bundle ID", *window.app_bundle_id));
  return fields;
}

InvokeReport window_list_report(const std::vector<Window>& windows) {
  std::vector<WindowRow> rows;
  rows.reserve(windows.size());
  for (const Window& window : windows) rows.push_back(WindowRow::from(window));
  InvokeReport report;
  report.fields.push_back(InvokeReportField::make("Result", std::to_string(windows.size()) + " window(s)"));
  report.tables.push_back(window_table(rows, false));
  report.wide_tables.push_back(window_table(rows, true));
  return report;
}

kiv::base::Result<InvokeCommandOutput, InvokeFailure> list_windows_output(const std::vector<Window>& windows) {
  auto output = InvokeCommandOutput::from_result(windows);
  if (!output) return kiv::base::err(command_failed(std::move(output).error()));
  output->report = window_list_report(windows);
  return std::move(*output);
}

kiv::base::Result<InvokeCommandOutput, InvokeFailure> window_capture_output_with_artifact(
    const WindowCapture& capture, std::optional<kiv::tracing::ArtifactMetadata> artifact) {
  auto output = InvokeCommandOutput::from_result(WindowCaptureResult{capture.window, capture.capture});
  if (!output) return kiv::base::err(command_failed(std::move(output).error()));
  InvokeReport report;
  report.fields = window_report_fields(capture.window);
  const kiv::driver_common::RgbaImage& image = capture.capture.image;
  report.fields.push_back(InvokeReportField::make("Pixel size", pixel_size_text(image.width, image.height)));
  output->report = std::move(report);
  return InvokeCommandOutput::with_artifacts(std::move(*output), std::move(artifact));
}

kiv::base::Result<kiv::driver_common::WindowSelector, std::string> window_selector(
    const InvokeCommandInput& input, const std::optional<std::string>& title) {
  auto target = input.application_target();
  if (!target) return kiv::base::err(std::move(target).error());
  kiv::driver_common::WindowSelector selector;
  if (*target) {
    kiv::driver_common::AppSelector app;
    app.bundle_id = kiv::driver_common::TextMatcher::exact(std::string(**target));
    selector.app = std::move(app);
  }
  if (title && !kiv::base::is_blank(*title)) selector.title = kiv::driver_common::TextMatcher::contains(*title);
  selector.main_visible = true;
  return selector;
}

}  // namespace kiv::cli_invoke::commands::window
