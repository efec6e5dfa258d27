#include <string>
#include <type_traits>
#include <variant>

#include "kiv/cli_invoke/commands/app.hpp"

namespace kiv::cli_invoke::commands::app {

using kiv::driver_common::ApplicationActivationVerification;
using kiv::driver_common::status_name;

kiv::base::Result<InvokeCommandOutput, std::string> permission_probe_output(
    const kiv::driver_common::PermissionProbe& probe) {
  auto output = InvokeCommandOutput::from_result(probe);
  if (!output) return output;
  InvokeReport report;
  report.fields.push_back(InvokeReportField::make("Result", "permissions probed"));
  report.sections.push_back(InvokeReportSection{
      "Permissions",
      {InvokeReportField::make("Screen Recording", std::string(status_name(probe.screen_recording))),
       InvokeReportField::make("ScreenCaptureKit", std::string(status_name(probe.screen_capture_kit))),
       InvokeReportField::make("Accessibility", std::string(status_name(probe.accessibility))),
       InvokeReportField::make("Automation to System Events",
                               std::string(status_name(probe.automation_to_system_events)))}});
  output->report = std::move(report);
  return output;
}

kiv::base::Result<InvokeCommandOutput, std::string> activation_output(
    const kiv::driver_common::ApplicationActivationResult& activation) {
  auto output = InvokeCommandOutput::from_result(activation);
  if (!output) return output;
  InvokeReport report;
  report.fields.push_back(InvokeReportField::make("Requested target", activation.requested_bundle_id));
  report.fields.push_back(InvokeReportField::make("Result", "activation request completed"));
  std::visit(
      [&report](const auto& kind) {
        using Kind = std::decay_t<decltype(kind)>;
        if constexpr (std::is_same_v<Kind, ApplicationActivationVerification::VerifiedForeground>) {
          report.fields.push_back(InvokeReportField::make("Verification", "verified_foreground"));
          report.fields.push_back(InvokeReportField::make("Observed foreground", kind.observed_bundle_id));
        } else if constexpr (std::is_same_v<Kind, ApplicationActivationVerification::ActivationOnlyForegroundMismatch>) {
          report.fields.push_back(InvokeReportField::make("Verification", "activation_only_foreground_mismatch"));
          report.fields.push_back(InvokeReportField::make("Observed foreground", kind.observed_bundle_id));
        } else {
          report.fields.push_back(InvokeReportField::make("Verification", "activation_only_verification_unavailable"));
          report.fields.push_back(InvokeReportField::make("Verification detail", kind.reason));
        }
      },
      activation.verification.kind);
  output->report = std::move(report);
  return output;
}

}  // namespace kiv::cli_invoke::commands::app
