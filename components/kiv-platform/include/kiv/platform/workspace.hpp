#pragma once
// Running applications and their identity, and bringing one to the front.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kiv/platform/error.hpp"

namespace kiv::platform {

using WindowId = std::uint64_t;
using ProcessId = std::int64_t;  // 0 means unknown

// What the desktop calls an application: a display name and a stable
// identifier (the bundle identifier of the system this stands in for).
struct AppIdentity {
  std::string name;       // never empty; "Unknown" when nothing names it
  std::string bundle_id;  // may be empty
  friend bool operator==(const AppIdentity&, const AppIdentity&) = default;
};

struct RunningApplication {
  ProcessId pid = 0;
  AppIdentity identity;
  std::string executable_path;   // resolved path of the executable, "" when unreadable
  std::vector<WindowId> windows;  // its client windows, front to back
  friend bool operator==(const RunningApplication&, const RunningApplication&) = default;
};

class Workspace {
 public:
  virtual ~Workspace() = default;

  // Applications with at least one client window, ordered by their frontmost window.
  virtual Result<std::vector<RunningApplication>> running_applications() = 0;
  virtual Result<std::optional<RunningApplication>> application_for_pid(ProcessId pid) = 0;
  // The application owning the active window; none when nothing is active.
  virtual Result<std::optional<RunningApplication>> frontmost_application() = 0;

  // Makes the window active (raised, focused, its application frontmost).
  virtual Status activate_window(WindowId window) = 0;
  // Activates the frontmost window of the application.
  virtual Status activate_application(ProcessId pid) = 0;
};

}  // namespace kiv::platform
