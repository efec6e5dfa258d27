#pragma once
// Windows and displays as the window server sees them.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kiv/platform/error.hpp"
#include "kiv/platform/geometry.hpp"
#include "kiv/platform/workspace.hpp"

namespace kiv::platform {

// Window layers, in the numbering of the system this stands in for.
inline constexpr std::int64_t kNormalWindowLayer = 0;
inline constexpr std::int64_t kFloatingWindowLayer = 3;
inline constexpr std::int64_t kDockWindowLayer = 20;

struct WindowInfo {
  WindowId id = 0;                   // window number
  ProcessId owner_pid = 0;           // 0 when unknown
  AppIdentity app;                   // identity of the owning application
  std::optional<std::string> title;  // absent when the window has no name
  Rect frame;                        // client area, global coordinates
  std::int64_t layer = kNormalWindowLayer;
  double alpha = 1.0;    // 0 fully transparent .. 1 opaque
  bool on_screen = true; // mapped and viewable
  bool minimized = false;
  friend bool operator==(const WindowInfo&, const WindowInfo&) = default;
};

struct DisplayInfo {
  std::uint32_t id = 0;
  std::string name;
  bool main = false;
  bool built_in = false;
  Rect bounds;          // global coordinates
  Rect visible_bounds;  // bounds less panels and docks
  double scale = 1.0;   // pixels per point
  friend bool operator==(const DisplayInfo&, const DisplayInfo&) = default;
};

enum class ZoomSupport { supported, unsupported };

class WindowServer {
 public:
  virtual ~WindowServer() = default;

  // On-screen client windows, front to back; desktop elements excluded.
  virtual Result<std::vector<WindowInfo>> list_windows() = 0;
  // Any client window by number, on screen or not; none when it does not exist.
  virtual Result<std::optional<WindowInfo>> find_window(WindowId window) = 0;
  // Every client window of a process, minimised ones included, front to back.
  virtual Result<std::vector<WindowInfo>> windows_of(ProcessId pid) = 0;
  // The window holding the input focus; none when no client window has it.
  virtual Result<std::optional<WindowId>> focused_window() = 0;

  // Displays in the desktop's order; exactly one has `main` set when any exist.
  virtual Result<std::vector<DisplayInfo>> list_displays() = 0;

  // Window mutation; each reports whether the desktop accepted the request,
  // not what the window manager finally made of it (read it back).
  virtual Status set_window_position(WindowId window, Point top_left) = 0;
  virtual Status set_window_size(WindowId window, Size size) = 0;
  virtual Status set_minimized(WindowId window, bool minimized) = 0;
  virtual ZoomSupport zoom_support(WindowId window) = 0;
  virtual Status zoom(WindowId window) = 0;  // toggles the maximised state
  virtual Status raise_window(WindowId window) = 0;
};

}  // namespace kiv::platform
