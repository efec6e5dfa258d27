#pragma once
// `kiv doctor`: whether this process holds the desktop permissions that
// automation needs, with one recommended next step.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kiv/cli/command_result.hpp"
#include "kiv/cli/commands/family_args.hpp"
#include "kiv/driver_macos/native/permission.hpp"

namespace kiv::cli::commands::doctor {

struct PermissionCheckReport {
  std::string platform;
  std::uint32_t process_id = 0;
  std::optional<std::string> executable;
  std::string accessibility;
  std::string screen_recording_preflight;
  std::string screen_capture_kit;
  std::optional<std::string> screen_capture_kit_error;
  bool all_ok = false;
  std::vector<std::string> warnings;
  std::string recommendation;
  friend bool operator==(const PermissionCheckReport&, const PermissionCheckReport&) = default;
};

// The report for one probe result; `process_id` and `executable` describe this
// process. `platform` ("macos" or "linux") chooses the words of the warnings
// and the recommendation: the remedies of that platform.
PermissionCheckReport permission_check_from(const kiv::driver_macos::native::permission::NativePermissionReport& probe,
                                            std::uint32_t process_id, std::optional<std::string> executable,
                                            const std::string& platform);
// Probes this process once.
PermissionCheckReport collect_permission_check();

// "[ok] granted", "[missing] missing", "[unknown] {status}".
std::string status_line(const std::string& status);
std::string report_text(const PermissionCheckReport& report);
std::string report_json(const PermissionCheckReport& report);
kiv::base::Status<std::string> print_report(const PermissionCheckReport& report);

CommandResult run(const DoctorArgs& args);

}  // namespace kiv::cli::commands::doctor
