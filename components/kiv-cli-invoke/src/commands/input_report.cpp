// The report, dry-run output and recording of one delivered input action.

#include <cstdio>
#include <utility>

#include "kiv/cli_invoke/artifact.hpp"
#include "kiv/cli_invoke/commands/input.hpp"
#include "kiv/tracing/context.hpp"

namespace kiv::cli_invoke::commands::input {

using kiv::driver_common::InputActionResult;

std::vector<InvokeReportField> input_action_report_fields(const InputActionResult& result) {
  std::vector<InvokeReportField> fields{
      InvokeReportField::make("Delivery", "delivered"),
      InvokeReportField::make("Verification", result.verified ? "verified" : "delivery_only"),
      InvokeReportField::make("Path", std::string(kiv::driver_common::path_name(result.selected_path))),
      InvokeReportField::make("Attempts", std::to_string(result.attempts.size())),
      InvokeReportField::make("Mouse disturbance", std::string(kiv::driver_common::level_name(result.mouse_disturbance))),
      InvokeReportField::make("Focus disturbance", std::string(kiv::driver_common::level_name(result.focus_disturbance))),
      InvokeReportField::make("Clipboard disturbance",
                              std::string(kiv::driver_common::level_name(result.clipboard_disturbance))),
  };
  if (auto reason = result.fallback_reason()) fields.push_back(InvokeReportField::make("Fallback reason", *reason));
  return fields;
}

std::vector<InvokeReportField> validation_only_fields() {
  return {InvokeReportField::make("Delivery", "not_performed"),
          InvokeReportField::make("Verification", "validation_only")};
}

InvokeCommandOutput validation_only_output() {
  InvokeCommandOutput output;
  output.report = InvokeReport{};
  output.report->fields = validation_only_fields();
  return output;
}

kiv::base::Result<InvokeCommandOutput, std::string> input_action_output(const InputActionResult& result) {
  auto output = InvokeCommandOutput::from_result(result);
  if (!output) return output;
  output->report = InvokeReport{};
  output->report->fields = input_action_report_fields(result);
  return output;
}

namespace {

artifact::PreparedArtifact prepare_input_action(const InputActionResult& result) {
  const std::string purpose(kInputActionPurpose);
  if (auto valid = result.validate(); !valid) {
    return kiv::base::err(purpose + " failed domain validation: " + valid.error());
  }
  auto built = kiv::tracing::NewArtifact::from_json(kiv::tracing::ArtifactPurpose(purpose), {}, kInputActionByteLimit,
                                                    result);
  if (!built) return kiv::base::err("failed to construct " + purpose + " artifact: " + built.error().to_string());
  return std::move(*built);
}

}  // namespace

void emit_input_action_result(const InputActionResult& result) {
  if (!kiv::tracing::Context::current().records_artifacts()) return;
  artifact::emit_prepared(kInputActionPurpose, prepare_input_action(result));
}

std::string screen_point_text(double x, double y) {
  char text[96];
  std::snprintf(text, sizeof text, "%.1f,%.1f", x, y);
  return text;
}

}  // namespace kiv::cli_invoke::commands::input
