// The one live application with a bundle identifier.

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>

#include "kiv/driver_macos/native/bridge.hpp"
#include "kiv/driver_macos/native/platform_access.hpp"
#include "kiv/driver_macos/native/running_application.hpp"
#include "kiv/platform/process.hpp"
#include "native/input_target.hpp"

namespace kiv::driver_macos::native {

namespace {

using kiv::platform::ProcessId;
using kiv::platform::RunningApplication;

// Applications seen by earlier calls, by process id. An entry stays while a
// process with its id runs, so an application whose windows are gone for a
// moment is still found; one whose id now belongs to another executable
// stays but no longer matches.
struct InputApplications {
  std::mutex mutex;
  std::map<ProcessId, RunningApplication> by_pid;
};

InputApplications& inputApplications() {
  static InputApplications applications;
  return applications;
}

std::filesystem::path resolved(const std::string& path) {
  std::error_code error;
  auto canonical = std::filesystem::weakly_canonical(path, error);
  return error ? std::filesystem::path(path) : canonical;
}

}  // namespace

bool inputApplicationMatchesProcess(const RunningApplication& application) {
  if (!kiv::platform::process_is_running(application.pid)) return false;
  if (application.executable_path.empty()) return false;
  auto current = kiv::platform::process_executable_path(application.pid);
  if (!current || current->empty()) return false;
  return resolved(*current) == resolved(application.executable_path);
}

std::int64_t runningApplicationPidOn(kiv::platform::Platform& platform, const std::string& bundle_id) {
  std::vector<RunningApplication> candidates;
  std::optional<kiv::platform::ErrorKind> unlisted;
  if (auto running = platform.workspace().running_applications(); running.ok()) {
    for (auto& app : *running) {
      if (app.identity.bundle_id == bundle_id) candidates.push_back(std::move(app));
    }
  } else {
    unlisted = running.error().kind;
  }

  auto& applications = inputApplications();
  std::lock_guard lock(applications.mutex);
  std::erase_if(applications.by_pid,
                [](const auto& entry) { return !kiv::platform::process_is_running(entry.first); });
  for (auto& candidate : candidates) applications.by_pid[candidate.pid] = std::move(candidate);

  std::int64_t found = 0;
  int matches = 0;
  for (const auto& [pid, app] : applications.by_pid) {
    if (app.identity.bundle_id != bundle_id || !inputApplicationMatchesProcess(app)) continue;
    found = pid;
    ++matches;
  }
  if (matches == 0) {
    // Nothing remembered either: a desktop out of reach is not an application that is not running.
    if (unlisted == kiv::platform::ErrorKind::timed_out) return kApplicationsUnanswered;
    if (unlisted == kiv::platform::ErrorKind::unavailable) return kApplicationsUnreachable;
    return kNoRunningApplication;
  }
  return matches == 1 ? found : kSeveralRunningApplications;
}

std::int64_t running_application_pid(std::string bundle_id) {
  auto platform = current_platform();
  if (!platform) return 0;
  return runningApplicationPidOn(*platform, bundle_id);
}

}  // namespace kiv::driver_macos::native
