#pragma once
// Whether this process may see and drive the desktop.

#include <chrono>
#include <optional>
#include <string>

namespace kiv::platform {

enum class PermissionState { granted, missing, timed_out, failed };

// The window capture probe's detail when the display lacks the extension it needs.
inline constexpr const char* kNoWindowCaptureExtension = "the X server offers no Composite extension";

struct PermissionProbe {
  PermissionState state = PermissionState::missing;
  std::optional<std::string> detail;  // why, when not granted
  friend bool operator==(const PermissionProbe&, const PermissionProbe&) = default;
};

struct PermissionReport {
  PermissionProbe accessibility;     // synthetic input can be delivered
  PermissionProbe screen_recording;  // the screen can be read
  PermissionProbe window_capture;    // single windows can be captured, covered ones too
  PermissionProbe automation;        // applications can be activated
  friend bool operator==(const PermissionReport&, const PermissionReport&) = default;
};

class Permissions {
 public:
  virtual ~Permissions() = default;
  // Never prompts and never fails as a whole; waits at most `timeout` for the desktop.
  virtual PermissionReport probe(std::chrono::milliseconds timeout) = 0;
};

}  // namespace kiv::platform
