#pragma once
// Overlay windows on an X11 server: override-redirect, 32-bit ARGB windows
// with an empty input shape, owned by one thread of their own with its own
// connection to $DISPLAY (opened on the first call that needs it, again
// after the server was lost). Translucent with a compositing manager;
// without one each window is cut to the opaque half of its image.

#include <memory>

#include "kiv/platform/overlay_windows.hpp"

namespace kiv::platform::linux_x11 {

std::unique_ptr<OverlayWindows> make_x11_overlay_windows();

}  // namespace kiv::platform::linux_x11
