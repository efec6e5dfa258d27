#pragma once
// Pixels of the root window and of single windows.

#include "kiv/platform/capture.hpp"
#include "window_list.hpp"
#include "x_connection.hpp"

namespace kiv::platform::linux_x11 {

// A rectangle of the root window in root coordinates, clipped to the root:
// shared memory when the server allows it, XGetImage otherwise.
Result<RgbaImage> capture_root(XConnection& x, Rect root_region);

// Captures client windows: an unobscured window straight from the screen,
// others from their Composite storage. Remembers which windows this
// connection redirected, since their contents are kept off-screen from then
// on (until the connection closes) and need no time to repaint again.
class WindowCapturer {
 public:
  // The pixels and the area they show, in root coordinates.
  Result<WindowImage> capture(XConnection& x, ::Window window);

 private:
  std::vector<::Window> redirected_;
};

}  // namespace kiv::platform::linux_x11
