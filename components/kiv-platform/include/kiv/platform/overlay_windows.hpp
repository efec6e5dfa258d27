#pragma once
// Click-through overlay windows that float above every other window. One
// service per process owns their connection to the desktop; any thread may
// call it, each call waits for its answer. Windows show images that the
// caller draws; the service keeps the last image of each window so that it
// can repaint it on its own.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kiv/platform/error.hpp"
#include "kiv/platform/geometry.hpp"

namespace kiv::platform {

// Premultiplied 32-bit ARGB in native byte order, rows of `width` pixels.
struct OverlayImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;
};

// One monitor in the global space (origin at the primary monitor's corner)
// and in the window system's own space.
struct OverlayMonitor {
  Rect screen;
  Rect root;
  friend bool operator==(const OverlayMonitor&, const OverlayMonitor&) = default;
};

// Where and how a window is shown: its top-left corner in the window
// system's space, the image (null keeps the last one) and its opacity.
struct OverlayFrame {
  int x = 0;
  int y = 0;
  std::shared_ptr<const OverlayImage> image;
  double opacity = 1.0;
};

using OverlayWindowId = std::uint64_t;

class OverlayWindows {
 public:
  virtual ~OverlayWindows() = default;
  // Makes sure the desktop is reachable (opening it again after it was
  // lost); fails `unavailable` naming what is missing.
  virtual Status connect() = 0;
  // A window named `name`, not yet shown.
  virtual Result<OverlayWindowId> create(const std::string& name) = 0;
  // Moves, resizes when the image's size changed, repaints, shows and raises.
  virtual Status present(OverlayWindowId window, const OverlayFrame& frame) = 0;
  virtual Status hide(OverlayWindowId window) = 0;
  virtual void destroy(OverlayWindowId window) = 0;
  // Read anew on every call.
  virtual Result<std::vector<OverlayMonitor>> monitors() = 0;
  // The pointer in the window system's space.
  virtual Result<Point> pointer() = 0;
};

using OverlayWindowsFactory = std::function<std::unique_ptr<OverlayWindows>()>;

}  // namespace kiv::platform
