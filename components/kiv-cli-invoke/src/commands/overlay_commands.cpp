#include <utility>

#include "commands/report_texts.hpp"
#include "kiv/cli_invoke/commands/overlay.hpp"
#include "kiv/cli_invoke/handler_arguments.hpp"
#include "kiv/cli_invoke/overlay_presentation.hpp"

namespace kiv::cli_invoke::commands::overlay {

namespace {

std::string millis(const kiv::base::Duration& duration) {
  return std::to_string(duration.secs * 1000 + duration.nanos / 1'000'000) + " ms";
}

kiv::base::Duration hold_of(const common::ShowOptions& options) {
  if (const auto* automatic = std::get_if<common::AutoRemoveAfter>(&options.lifecycle.removal)) return automatic->hold;
  return kiv::base::Duration::zero();
}

InvokeCommandOutput plan_report(const std::string& component, std::size_t layers, const common::ShowOptions& options,
                                std::string overlay_value) {
  InvokeReport report;
  report.fields = {
      InvokeReportField::make("Component", component),
      InvokeReportField::make("Layers", std::to_string(layers)),
      InvokeReportField::make("Motion", millis(options.motion.duration)),
      InvokeReportField::make("Hold", millis(hold_of(options))),
      InvokeReportField::make(kiv::driver_overlay::kOverlayReportLabel, std::move(overlay_value)),
  };
  InvokeCommandOutput output;
  output.report = std::move(report);
  return output;
}

template <typename Args, typename Planner>
InvokeTask overlay_handler(InvokeCommandInput input, Planner planner) {
  return InvokeTask::deferred([input = std::move(input), planner]() mutable -> InvokeOutcome {
    auto args = take_handler_args<Args>(input);
    if (!args) return kiv::base::err(std::move(args).error());
    auto plan = planner(input.command_id, std::move(args).value());
    if (!plan) return kiv::base::err(command_failed(std::move(plan).error()));
    auto output = input.dry_run ? debug_output(input, plan->component, std::move(plan->overlay), plan->options,
                                               kiv::driver_overlay::facade_show())
                                : debug_output(input, plan->component, std::move(plan->overlay), plan->options,
                                               cancellable_facade_show(input.cancellation));
    if (!output) return kiv::base::err(command_failed(std::move(output).error()));
    return std::move(*output);
  });
}

}  // namespace

kiv::base::Result<InvokeCommandOutput, std::string> debug_output(const InvokeCommandInput& input,
                                                                 const std::string& component,
                                                                 common::Overlay overlay,
                                                                 const common::ShowOptions& options,
                                                                 const kiv::driver_overlay::OverlayShow& show) {
  if (input.target) {
    return kiv::base::err(input.command_id + " cannot use --target; overlays use global screen coordinates");
  }
  std::size_t layers = overlay.layers.size();
  auto status = show_overlay(input, std::move(overlay), options, show);
  if (!status) return kiv::base::err(std::move(status).error());
  if (status->kind == OverlayStatus::Kind::Unavailable) {
    return kiv::base::err("overlay." + component + " could not be shown: " + status->message);
  }
  return plan_report(component, layers, options, status->report_value());
}

PlanResult plan_overlay(const InvokeCommandInput& input) {
  const std::string& id = input.command_id;
  if (!input.typed_args) return kiv::base::err(id + " omitted typed arguments");
  auto typed = [&]<typename A>(auto planner) -> PlanResult {
    const A* record = std::any_cast<A>(input.typed_args.get());
    if (!record) return kiv::base::err(id + " argument type mismatch");
    return planner(id, *record);
  };
  if (id == "overlay.outline") return typed.template operator()<OutlineArgs>(plan_outline);
  if (id == "overlay.cursor") return typed.template operator()<CursorArgs>(plan_cursor);
  if (id == "overlay.status") return typed.template operator()<StatusArgs>(plan_status);
  if (id == "overlay.captureFrame") return typed.template operator()<CaptureFrameArgs>(plan_capture_frame);
  if (id == "overlay.clickTarget") return typed.template operator()<ClickTargetArgs>(plan_click_target);
  return kiv::base::err(id + " is not an overlay planner command");
}

InvokeCommandOutput selected_overlay_output(const OverlayPlan& plan, bool shown) {
  return plan_report(plan.component, plan.overlay.layers.size(), plan.options, shown ? "shown" : "disabled");
}

InvokeTask show_outline_handler(InvokeCommandInput input) {
  return overlay_handler<OutlineArgs>(std::move(input), plan_outline);
}
InvokeTask show_cursor_handler(InvokeCommandInput input) {
  return overlay_handler<CursorArgs>(std::move(input), plan_cursor);
}
InvokeTask show_status_handler(InvokeCommandInput input) {
  return overlay_handler<StatusArgs>(std::move(input), plan_status);
}
InvokeTask show_capture_frame_handler(InvokeCommandInput input) {
  return overlay_handler<CaptureFrameArgs>(std::move(input), plan_capture_frame);
}
InvokeTask show_click_target_handler(InvokeCommandInput input) {
  return overlay_handler<ClickTargetArgs>(std::move(input), plan_click_target);
}

}  // namespace kiv::cli_invoke::commands::overlay
