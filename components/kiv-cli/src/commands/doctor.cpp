#include "kiv/cli/commands/doctor.hpp"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "kiv/base/json.hpp"
#include "kiv/cli_common/output.hpp"
#include "kiv/platform/permissions.hpp"

namespace kiv::cli::commands::doctor {

namespace {

// The platform this build runs on; the report's other texts keep their
// words, except the advice, which names the remedy of the platform.
constexpr const char* kPlatform = "linux";

std::vector<std::string> macos_warnings(const std::string& preflight, const std::string& capture_kit) {
  if (preflight == "missing" && capture_kit == "granted") {
    return {"CGPreflightScreenCaptureAccess reports missing, but the ScreenCaptureKit probe works; this can happen "
            "when the launch host owns TCC attribution."};
  }
  if (capture_kit == "failed" || capture_kit == "timed_out") {
    return {"The ScreenCaptureKit probe did not establish a permission result; the current Screen Recording grant "
            "may be unchanged."};
  }
  return {};
}

std::string macos_recommendation(const std::string& accessibility, const std::string& capture_kit) {
  const std::string grant_suffix = " to the terminal or app that launches kiv, then rerun this check.";
  if (accessibility == "missing") {
    return capture_kit == "missing" ? "Grant Accessibility and Screen Recording" + grant_suffix
                                    : "Grant Accessibility" + grant_suffix;
  }
  if (capture_kit == "missing") return "Grant Screen Recording" + grant_suffix;
  if (capture_kit == "failed") {
    return "Review the ScreenCaptureKit probe detail and retry; a probe failure does not establish that permission "
           "is missing.";
  }
  if (capture_kit == "timed_out") {
    return "Retry the ScreenCaptureKit probe; a timeout does not establish that Screen Recording permission is "
           "missing.";
  }
  if (accessibility == "granted") return "KIV has the macOS permissions needed for capture and AX-backed automation.";
  return "Review the permission statuses above before running desktop automation.";
}

// On an X desktop the remedy is a server with the XTEST and Composite extensions.
std::vector<std::string> linux_warnings(const std::string& preflight, const std::string& capture_kit) {
  if (preflight == "missing" && capture_kit == "granted") {
    return {"Capturing the root window failed although the X server offers the Composite extension; an X "
            "connection with restricted rights can cause this."};
  }
  if (capture_kit == "failed" || capture_kit == "timed_out") {
    return {"The window capture probe did not establish that the X server offers the Composite extension; covered "
            "windows may not be capturable."};
  }
  return {};
}

// The window capture probe fails (rather than reports "missing") when the server
// lacks Composite; its detail tells that apart from a probe that could not run.
bool composite_missing(const std::string& capture_kit, const std::optional<std::string>& detail) {
  return capture_kit == "missing" ||
         (capture_kit == "failed" && detail == std::string(kiv::platform::kNoWindowCaptureExtension));
}

std::string linux_recommendation(const std::string& accessibility, const std::string& capture_kit,
                                 const std::optional<std::string>& capture_kit_detail) {
  if (accessibility == "missing") {
    return composite_missing(capture_kit, capture_kit_detail)
               ? "Set DISPLAY to a running X server that offers the XTEST and Composite extensions, then rerun this "
                 "check."
               : "Set DISPLAY to a running X server that offers the XTEST extension, then rerun this check.";
  }
  if (capture_kit == "missing" || capture_kit == "failed") {
    return "Enable the Composite extension of the X server to capture covered windows, then rerun this check.";
  }
  if (capture_kit == "timed_out") {
    return "Retry when the X server answers; a timeout does not establish that a permission is missing.";
  }
  if (accessibility == "granted") return "KIV can capture this X display and synthesise input on it.";
  return "Review the permission statuses above before running desktop automation.";
}

std::optional<std::string> executable_path() {
  std::error_code error;
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return std::nullopt;
  return path.string();
}

}  // namespace

PermissionCheckReport permission_check_from(const kiv::driver_macos::native::permission::NativePermissionReport& probe,
                                            std::uint32_t process_id, std::optional<std::string> executable,
                                            const std::string& platform) {
  PermissionCheckReport report;
  report.platform = platform;
  report.process_id = process_id;
  report.executable = std::move(executable);
  report.accessibility = probe.accessibility;
  report.screen_recording_preflight = probe.screen_recording;
  report.screen_capture_kit = probe.screen_capture_kit;
  report.screen_capture_kit_error = probe.screen_capture_kit_error;
  report.all_ok = probe.accessibility == "granted" && probe.screen_capture_kit == "granted";
  const bool macos = platform == "macos";
  report.warnings = macos ? macos_warnings(probe.screen_recording, probe.screen_capture_kit)
                          : linux_warnings(probe.screen_recording, probe.screen_capture_kit);
  report.recommendation = macos ? macos_recommendation(probe.accessibility, probe.screen_capture_kit)
                                : linux_recommendation(probe.accessibility, probe.screen_capture_kit,
                                                       probe.screen_capture_kit_error);
  return report;
}

PermissionCheckReport collect_permission_check() {
  return permission_check_from(kiv::driver_macos::native::permission::probe_native_permissions(),
                               static_cast<std::uint32_t>(::getpid()), executable_path(), kPlatform);
}

std::string status_line(const std::string& status) {
  if (status == "granted") return "[ok] granted";
  if (status == "missing") return "[missing] missing";
  return "[unknown] " + status;
}

std::string report_text(const PermissionCheckReport& report) {
  std::string out = "KIV permission check\n";
  out += "platform: " + report.platform + "\n";
  out += "process: " + std::to_string(report.process_id) + "\n";
  if (report.executable) out += "executable: " + *report.executable + "\n";
  out += "accessibility: " + status_line(report.accessibility) + "\n";
  out += "screen recording preflight: " + status_line(report.screen_recording_preflight) + "\n";
  out += "screen capture kit probe: " + status_line(report.screen_capture_kit) + "\n";
  if (report.screen_capture_kit_error) out += "screen capture kit detail: " + *report.screen_capture_kit_error + "\n";
  for (const auto& warning : report.warnings) out += "warning: " + warning + "\n";
  out += std::string("all ok: ") + (report.all_ok ? "true" : "false") + "\n";
  out += "recommendation: " + report.recommendation + "\n";
  return out;
}

std::string report_json(const PermissionCheckReport& report) {
  using kiv::base::Json;
  auto optional_text = [](const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); };
  Json json = Json::object();
  json["platform"] = report.platform;
  json["process_id"] = report.process_id;
  json["executable"] = optional_text(report.executable);
  json["accessibility"] = report.accessibility;
  json["screen_recording_preflight"] = report.screen_recording_preflight;
  json["screen_capture_kit"] = report.screen_capture_kit;
  json["screen_capture_kit_error"] = optional_text(report.screen_capture_kit_error);
  json["all_ok"] = report.all_ok;
  json["warnings"] = Json::array();
  for (const auto& warning : report.warnings) json["warnings"].push_back(warning);
  json["recommendation"] = report.recommendation;
  return kiv::base::to_json_pretty(json) + "\n";
}

kiv::base::Status<std::string> print_report(const PermissionCheckReport& report) {
  return kiv::cli_common::write_output(stdout, report_text(report));
}

CommandResult run(const DoctorArgs& args) {
  PermissionCheckReport report = collect_permission_check();
  auto written = args.json ? kiv::cli_common::write_output(stdout, report_json(report)) : print_report(report);
  if (!written) return kiv::base::err("failed to write doctor output: " + written.error());
  return 0;
}

}  // namespace kiv::cli::commands::doctor
