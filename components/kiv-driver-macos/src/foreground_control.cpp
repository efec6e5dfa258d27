#include "kiv/driver_macos/foreground_control.hpp"

#include <algorithm>
#include <chrono>
#include <optional>
#include <vector>

#include "kiv/base/quote.hpp"
#include "kiv/driver_macos/native/platform_access.hpp"
#include "native/window_common.hpp"
#include "window_text_rules.hpp"

namespace kiv::driver_macos::foreground {

std::string escape_applescript_string(std::string_view text) {
  std::string doubled;
  for (char c : text) {
    if (c == '\\') doubled += '\\';
    doubled += c;
  }
  std::string escaped;
  for (char c : doubled) {
    if (c == '"') escaped += '\\';
    escaped += c;
  }
  return escaped;
}

std::string bundle_activation_script(std::string_view bundle_id) {
  return "tell application id \"" + escape_applescript_string(bundle_id) + "\" to activate";
}

std::string process_frontmost_script(std::int64_t pid) {
  return "tell application \"System Events\" to set frontmost of first application process whose unix id is " +
         std::to_string(pid) + " to true";
}

std::string app_name_activation_script(std::string_view name) {
  return "tell application \"" + escape_applescript_string(name) + "\" to activate";
}

ForegroundRequest ForegroundRequest::for_bundle_id(std::string bundle_id) {
  std::string script = bundle_activation_script(bundle_id);
  return {By::bundle_id, std::move(bundle_id), 0, std::move(script)};
}

ForegroundRequest ForegroundRequest::for_process(std::int64_t pid) {
  return {By::process_id, {}, pid, process_frontmost_script(pid)};
}

ForegroundRequest ForegroundRequest::for_app_name(std::string name) {
  std::string script = app_name_activation_script(name);
  return {By::app_name, std::move(name), 0, std::move(script)};
}

namespace {

namespace platform = kiv::platform;

std::string reason_of(const platform::Error& error) { return error.message; }

// The application whose identity field equals `wanted`: exactly when one
// does, else ignoring ASCII case.
const platform::RunningApplication* find_application(const std::vector<platform::RunningApplication>& applications,
                                                     const std::string& wanted, bool by_bundle) {
  auto field = [&](const platform::RunningApplication& app) -> const std::string& {
    return by_bundle ? app.identity.bundle_id : app.identity.name;
  };
  auto exact = std::find_if(applications.begin(), applications.end(),
                            [&](const auto& app) { return field(app) == wanted; });
  if (exact != applications.end()) return &*exact;
  auto folded = std::find_if(applications.begin(), applications.end(),
                             [&](const auto& app) { return ascii_equal(field(app), wanted); });
  return folded != applications.end() ? &*folded : nullptr;
}

using kiv::driver_common::DriverError;

kiv::base::Err<DriverError> refused(std::string reason) {
  return kiv::base::err(DriverError::backend("application activation failed: " + std::move(reason)));
}

// The frontmost of the application's windows that is not minimised, else
// its frontmost one; none when the desktop lists none of them.
std::optional<platform::WindowId> own_window(platform::Platform& desktop, const platform::RunningApplication& app) {
  auto listed = desktop.window_server().windows_of(app.pid);
  if (!listed) return std::nullopt;
  std::optional<platform::WindowId> first;
  for (platform::WindowId id : app.windows) {
    auto info = std::find_if(listed->begin(), listed->end(), [&](const auto& w) { return w.id == id; });
    if (info == listed->end()) continue;
    if (!info->minimized) return id;
    if (!first) first = id;
  }
  return first;
}

class PlatformForegroundControl final : public ForegroundControl {
 public:
  kiv::base::Status<DriverError> bring_to_front(const ForegroundRequest& request) override {
    auto desktop = kiv::driver_macos::native::current_platform();
    if (!desktop) return refused(std::string(kiv::driver_macos::native::kNoPlatformMessage));
    if (request.by == ForegroundRequest::By::process_id) {
      auto activated = desktop->workspace().activate_application(request.process_id);
      if (!activated) return refused(reason_of(activated.error()));
      return kiv::base::Ok{};
    }
    auto applications = desktop->workspace().running_applications();
    if (!applications) return refused(reason_of(applications.error()));
    const bool by_bundle = request.by == ForegroundRequest::By::bundle_id;
    const auto* app = find_application(*applications, request.app, by_bundle);
    if (!app) {
      return kiv::base::err(DriverError::not_found((by_bundle ? "running application " : "running application named ") +
                                                   kiv::base::debug_quote(request.app)));
    }
    // A process may show windows of several applications: the requested
    // one's own window comes to the front, not the process's frontmost.
    auto activated = [&] {
      if (auto window = own_window(*desktop, *app)) return desktop->workspace().activate_window(*window);
      return desktop->workspace().activate_application(app->pid);
    }();
    if (!activated) return refused(reason_of(activated.error()));
    return kiv::base::Ok{};
  }

  kiv::base::Status<std::string> check_activation() override {
    auto desktop = kiv::driver_macos::native::current_platform();
    if (!desktop) return kiv::base::err(std::string(kiv::driver_macos::native::kNoPlatformMessage));
    auto automation = desktop->permissions().probe(kActivationCheckTimeout).automation;
    if (automation.state == platform::PermissionState::granted) return kiv::base::Ok{};
    return kiv::base::err(automation.detail.value_or("applications cannot be brought to the front"));
  }

 private:
  static constexpr std::chrono::milliseconds kActivationCheckTimeout{3000};
};

}  // namespace

std::shared_ptr<ForegroundControl> platform_foreground_control() {
  return std::make_shared<PlatformForegroundControl>();
}

}  // namespace kiv::driver_macos::foreground
