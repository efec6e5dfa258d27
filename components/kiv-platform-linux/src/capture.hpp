#pragma once
// Pixels of the root window and of single windows.

#include "capture_segment.hpp"
#include "kiv/platform/capture.hpp"
#include "window_list.hpp"
#include "x_connection.hpp"

namespace kiv::platform::linux_x11 {

// A rectangle of the root window in root coordinates, clipped to the root:
// shared memory when the server allows it (`kept`, else a segment for this
// capture alone), XGetImage otherwise.
Result<RgbaImage> capture_root(XConnection& x, Rect root_region, CaptureSegment* kept = nullptr);

// Captures the screen and client windows of one connection: an unobscured
// window straight from the screen, others from their Composite storage.
// Keeps one shared-memory segment for the screen's pixels, and remembers
// which windows this connection redirected, since their contents are kept
// off-screen from then on (until the connection closes) and need no time to
// repaint again. Reset it before its connection closes.
class WindowCapturer {
 public:
  Result<RgbaImage> capture_screen(XConnection& x, Rect root_region);
  // The same pixels as a PNG file, encoded while the server copies them.
  Result<PngImage> capture_screen_png(XConnection& x, Rect root_region);
  // The pixels and the area they show, in root coordinates.
  Result<WindowImage> capture(XConnection& x, ::Window window);

 private:
  CaptureSegment segment_;
  std::vector<::Window> redirected_;
};

}  // namespace kiv::platform::linux_x11
