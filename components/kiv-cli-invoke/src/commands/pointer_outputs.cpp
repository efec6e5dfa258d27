// The results and outputs of input.clickPoint and input.moveMouse.

#include "kiv/cli_invoke/commands/input.hpp"

namespace kiv::cli_invoke::commands::input {

namespace {

std::vector<InvokeReportField> action_fields(const std::optional<kiv::driver_common::InputActionResult>& action) {
  return action ? input_action_report_fields(*action) : validation_only_fields();
}

}  // namespace

void to_json(kiv::base::Json& out, const MouseMoveResult& result) {
  out = kiv::base::Json::object();
  out["point"] = result.point;
  out["action"] = result.action ? kiv::base::Json(*result.action) : kiv::base::Json(nullptr);
}

kiv::base::Result<InvokeCommandOutput, std::string> mouse_move_output(const MouseMoveResult& result) {
  auto output = InvokeCommandOutput::from_result(result);
  if (!output) return output;
  output->report = InvokeReport{};
  output->report->fields = action_fields(result.action);
  output->report->fields.push_back(
      InvokeReportField::make("Screen point", screen_point_text(result.point.point.x, result.point.point.y)));
  return output;
}

void to_json(kiv::base::Json& out, const ClickPointResult& result) {
  out = kiv::base::Json::object();
  out["relative_to"] = std::string(variant_name(result.relative_to));
  out["requested_point"] = result.requested_point;
  out["normalized"] = result.normalized;
  out["screen_point"] = result.screen_point;
  if (result.window) out["window"] = *result.window;
  if (result.display) out["display"] = *result.display;
  out["action"] = result.action ? kiv::base::Json(*result.action) : kiv::base::Json(nullptr);
}

kiv::base::Result<InvokeCommandOutput, std::string> click_point_output(const ClickPointResult& result) {
  auto output = InvokeCommandOutput::from_result(result);
  if (!output) return output;
  output->report = InvokeReport{};
  std::vector<InvokeReportField>& fields = output->report->fields;
  fields = action_fields(result.action);
  fields.push_back(InvokeReportField::make("Relative to", std::string(variant_name(result.relative_to))));
  const kiv::driver_common::Point& screen = result.screen_point.point;
  fields.push_back(InvokeReportField::make("Screen point", screen_point_text(screen.x, screen.y)));
  if (result.window) fields.push_back(InvokeReportField::make("Window ID", result.window->reference.id));
  if (result.display) fields.push_back(InvokeReportField::make("Display ID", result.display->id));
  return output;
}

}  // namespace kiv::cli_invoke::commands::input
