// Bundle identifiers by process id.

#include <climits>
#include <map>

#include "kiv/driver_macos/native/bridge.hpp"
#include "kiv/driver_macos/native/platform_access.hpp"
#include "kiv/platform/process.hpp"
#include "native/window_common.hpp"

namespace kiv::driver_macos::native {

namespace {

bool inPidRange(std::int64_t pid) { return pid >= 0 && pid <= INT_MAX; }

NativeBundleIdsByPidResponse failedBundleIds(std::string message, std::string recovery_hint) {
  NativeBundleIdsByPidResponse response;
  response.error_message = std::move(message);
  if (!recovery_hint.empty()) response.recovery_hint = std::move(recovery_hint);
  return response;
}

}  // namespace

// A desktop that cannot be read fails instead of leaving every id out.
NativeBundleIdsByPidResponse bundle_ids_by_pid(NativeBundleIdsByPidRequest request) {
  NativeBundleIdsByPidResponse response;
  bool any_candidate = false;
  for (auto pid : request.pids) any_candidate = any_candidate || (pid > 0 && inPidRange(pid));
  if (!any_candidate) return response;

  auto platform = current_platform();
  if (!platform) return failedBundleIds(std::string(kNoPlatformMessage), std::string(kNoPlatformRecovery));
  auto applications = platform->workspace().running_applications();
  if (!applications.ok()) return failedBundleIds(applications.error().message, applications.error().recovery_hint);

  std::map<std::int64_t, std::string> bundle_by_pid;
  for (const auto& app : *applications) {
    if (kiv::platform::process_is_running(app.pid)) bundle_by_pid.emplace(app.pid, app.identity.bundle_id);
  }
  for (auto pid : request.pids) {
    if (!inPidRange(pid)) continue;
    auto found = bundle_by_pid.find(pid);
    if (found == bundle_by_pid.end() || found->second.empty()) continue;
    response.pids.push_back(pid);
    response.bundle_ids.push_back(found->second);
  }
  return response;
}

}  // namespace kiv::driver_macos::native
