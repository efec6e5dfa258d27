#pragma once
// The overlay a command shows around its action, read from the invocation:
// a dry run or "overlay" = "false" draws nothing; a failure to draw is
// reported in the "Overlay" row, not as a failure of the command.
// Needs kiv_driver_overlay among the component's DEPS.

#include <utility>

#include "kiv/base/result.hpp"
#include "kiv/cli_invoke/model.hpp"
#include "kiv/cli_invoke/output.hpp"
#include "kiv/driver_overlay/presentation.hpp"

namespace kiv::cli_invoke {

using kiv::driver_overlay::OverlayStatus;

// Fails only with the invalid overlay switch message. `show` is the driver
// session's overlay facade (by default this process's own).
inline kiv::base::Result<OverlayStatus, std::string> show_overlay(
    const InvokeCommandInput& input, kiv::driver_overlay_common::Overlay overlay,
    const kiv::driver_overlay_common::ShowOptions& options,
    const kiv::driver_overlay::OverlayShow& show = kiv::driver_overlay::facade_show()) {
  return kiv::driver_overlay::present_overlay(
      input.dry_run, [&input] { return input.overlay_enabled(); }, show, std::move(overlay), options);
}

inline InvokeReportField overlay_report_field(const OverlayStatus& status) {
  return InvokeReportField::make(kiv::driver_overlay::kOverlayReportLabel, status.report_value());
}

}  // namespace kiv::cli_invoke
