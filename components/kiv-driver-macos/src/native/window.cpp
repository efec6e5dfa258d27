// Window listing.

#include <algorithm>
#include <map>

#include "kiv/driver_macos/native/bridge.hpp"
#include "kiv/driver_macos/native/platform_access.hpp"
#include "native/helpers.hpp"
#include "native/window_common.hpp"

namespace kiv::driver_macos::native {

namespace {

using kiv::platform::ProcessId;
using kiv::platform::WindowInfo;

NativeWindowListResponse failedWindowList(std::string message, std::string recovery_hint) {
  NativeWindowListResponse response;
  response.observed_at = nativeNowIso8601();
  response.error_message = std::move(message);
  if (!recovery_hint.empty()) response.recovery_hint = std::move(recovery_hint);
  return response;
}

bool passesFilter(const std::string& filter, const std::string& owner_name, const std::string& bundle_id) {
  if (filter.empty()) return true;
  if (nativeAsciiLower(owner_name).find(filter) != std::string::npos) return true;
  return nativeAsciiLower(bundle_id) == filter;
}

void appendRow(NativeWindowListResponse& response, const WindowInfo& window, const std::string& owner_name,
               const std::string& bundle_id) {
  response.app_names.push_back(owner_name);
  response.owner_pids.push_back(window.owner_pid);
  response.owner_bundle_ids.push_back(bundle_id);
  response.window_numbers.push_back(static_cast<std::int64_t>(window.id));
  response.layers.push_back(window.layer);
  response.titles.push_back(nativeTrim(window.title.value_or("")));
  response.x_values.push_back(nativeRound(window.frame.x));
  response.y_values.push_back(nativeRound(window.frame.y));
  response.width_values.push_back(nativeRound(window.frame.width));
  response.height_values.push_back(nativeRound(window.frame.height));
}

std::string frontmostWindowTitle(const NativeWindowListResponse& response) {
  const auto& bundles = response.owner_bundle_ids;
  if (auto it = std::find(bundles.begin(), bundles.end(), response.frontmost_app_bundle_id); it != bundles.end()) {
    return response.titles[static_cast<std::size_t>(it - bundles.begin())];
  }
  const auto& names = response.app_names;
  if (auto it = std::find(names.begin(), names.end(), response.frontmost_app_name); it != names.end()) {
    return response.titles[static_cast<std::size_t>(it - names.begin())];
  }
  return "";
}

}  // namespace

// Without a desktop the listing fails with the platform's message instead of
// answering an empty list, which would report a failure as success.
NativeWindowListResponse list_windows(NativeWindowListRequest request) {
  auto platform = current_platform();
  if (!platform) return failedWindowList(std::string(kNoPlatformMessage), std::string(kNoPlatformRecovery));

  const std::int64_t limit = std::max<std::int64_t>(request.limit, 1);
  const std::string filter = nativeTrim(nativeAsciiLower(request.app_filter));

  auto frontmost = platform->workspace().frontmost_application();
  if (!frontmost.ok()) return failedWindowList(frontmost.error().message, frontmost.error().recovery_hint);
  auto windows = platform->window_server().list_windows();
  if (!windows.ok()) return failedWindowList(windows.error().message, windows.error().recovery_hint);
  auto applications = platform->workspace().running_applications();
  if (!applications.ok()) return failedWindowList(applications.error().message, applications.error().recovery_hint);

  std::map<ProcessId, std::string> bundle_by_pid;
  for (const auto& app : *applications) bundle_by_pid.emplace(app.pid, app.identity.bundle_id);

  NativeWindowListResponse response;
  if (*frontmost) {
    response.frontmost_app_name = (*frontmost)->identity.name;
    response.frontmost_app_bundle_id = (*frontmost)->identity.bundle_id;
  }
  for (const auto& window : *windows) {
    const std::string owner_name = window.app.name.empty() ? "Unknown" : window.app.name;
    // Each window's own bundle id: one process may show several applications.
    auto bundle = bundle_by_pid.find(window.owner_pid);
    const std::string bundle_id = !window.app.bundle_id.empty()                            ? window.app.bundle_id
                                  : window.owner_pid > 0 && bundle != bundle_by_pid.end() ? bundle->second
                                                                                          : "";
    if (!passesFilter(filter, owner_name, bundle_id)) continue;
    if (window.alpha <= 0) continue;
    if (nativeRound(window.frame.width) <= 1 || nativeRound(window.frame.height) <= 1) continue;
    appendRow(response, window, owner_name, bundle_id);
    if (static_cast<std::int64_t>(response.window_numbers.size()) >= limit) break;
  }
  response.frontmost_window_title = frontmostWindowTitle(response);
  response.observed_at = nativeNowIso8601();
  return response;
}

}  // namespace kiv::driver_macos::native
