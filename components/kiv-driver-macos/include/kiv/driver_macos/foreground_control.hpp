#pragma once
// Bringing an application to the front. Requests name the application by
// bundle id, process or name, and keep the equivalent AppleScript line of
// the system this stands in for as their record; nothing runs a script.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "kiv/base/result.hpp"
#include "kiv/driver_common/error.hpp"

namespace kiv::driver_macos::foreground {

struct ForegroundRequest {
  enum class By { bundle_id, process_id, app_name };
  By by = By::bundle_id;
  std::string app;              // the bundle id or the name, unescaped
  std::int64_t process_id = 0;  // By::process_id
  std::string script;           // the equivalent AppleScript line

  static ForegroundRequest for_bundle_id(std::string bundle_id);
  static ForegroundRequest for_process(std::int64_t pid);
  static ForegroundRequest for_app_name(std::string name);
  friend bool operator==(const ForegroundRequest&, const ForegroundRequest&) = default;
};

// Backslashes doubled, then every double quote preceded by a backslash.
std::string escape_applescript_string(std::string_view text);

// "tell application id \"{}\" to activate"
std::string bundle_activation_script(std::string_view bundle_id);
// "tell application \"System Events\" to set frontmost of first application
// process whose unix id is {} to true"
std::string process_frontmost_script(std::int64_t pid);
// "tell application \"{}\" to activate"
std::string app_name_activation_script(std::string_view name);

class ForegroundControl {
 public:
  virtual ~ForegroundControl() = default;
  // Success once the desktop accepted the request; else `NotFound` for an
  // application that does not run, `Backend` "application activation
  // failed: {reason}" for any other refusal.
  virtual kiv::base::Status<kiv::driver_common::DriverError> bring_to_front(const ForegroundRequest& request) = 0;
  // Success when bringing applications to the front is possible now; else
  // why not. Asks, activates nothing.
  virtual kiv::base::Status<std::string> check_activation() = 0;
};

// Over the native layer's desktop platform: the application's own windows
// (those of its bundle id, when a process shows windows of several) are
// activated through the window manager; activation is possible when the
// platform's permission report grants automation.
std::shared_ptr<ForegroundControl> platform_foreground_control();

}  // namespace kiv::driver_macos::foreground
