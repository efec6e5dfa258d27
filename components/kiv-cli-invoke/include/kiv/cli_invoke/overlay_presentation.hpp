#pragma once
// The overlay a command shows around its action, read from the invocation:
// a dry run or "overlay" = "false" draws nothing; a failure to draw is
// reported in the "Overlay" row, not as a failure of the command.
// Needs kiv_driver_overlay among the component's DEPS.

#include <utility>

#include "kiv/base/result.hpp"
#include "kiv/cli_invoke/model.hpp"
#include "kiv/cli_invoke/output.hpp"
#include "kiv/driver_overlay/overlay.hpp"
#include "kiv/driver_overlay/presentation.hpp"

namespace kiv::cli_invoke {

using kiv::driver_overlay::OverlayStatus;

// Fails only with the invalid overlay switch message. `show` is the driver
// session's overlay facade.
inline kiv::base::Result<OverlayStatus, std::string> show_overlay(
    const InvokeCommandInput& input, kiv::driver_overlay_common::Overlay overlay,
    const kiv::driver_overlay_common::ShowOptions& options, const kiv::driver_overlay::OverlayShow& show) {
  return kiv::driver_overlay::present_overlay(
      input.dry_run, [&input] { return input.overlay_enabled(); }, show, std::move(overlay), options);
}

// This process's overlay facade, stopping the show (and removing the
// overlay) once the invocation is cancelled.
inline kiv::driver_overlay::OverlayShow cancellable_facade_show(const InvokeCancellation& cancellation) {
  return [cancellation](const kiv::driver_overlay_common::Overlay& overlay,
                        const kiv::driver_overlay_common::ShowOptions& options) -> kiv::base::Status<std::string> {
    auto shown = kiv::driver_overlay::show(overlay, options, [&cancellation] { return !cancellation.check().ok(); });
    if (!shown) return kiv::base::err(shown.error().to_string());
    return kiv::base::Ok{};
  };
}

inline kiv::base::Result<OverlayStatus, std::string> show_overlay(
    const InvokeCommandInput& input, kiv::driver_overlay_common::Overlay overlay,
    const kiv::driver_overlay_common::ShowOptions& options) {
  return show_overlay(input, std::move(overlay), options, cancellable_facade_show(input.cancellation));
}

inline InvokeReportField overlay_report_field(const OverlayStatus& status) {
  return InvokeReportField::make(kiv::driver_overlay::kOverlayReportLabel, status.report_value());
}

}  // namespace kiv::cli_invoke
