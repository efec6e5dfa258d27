// Xlib's private header defines macros such as min and max: it stays in
// this file alone.
#include <X11/Xlibint.h>

#include "x_display_closing.hpp"

namespace kiv::platform::linux_x11 {

void close_without_requests(_XDisplay* display) {
  // XCloseDisplay runs these hooks only for a display not marked closing.
  display->flags = display->flags | XlibDisplayClosing;  // a volatile member
  for (_XExtension* extension = display->ext_procs; extension; extension = extension->next) {
    if (extension->close_display) (*extension->close_display)(display, &extension->codes);
  }
  XCloseDisplay(display);
}

}  // namespace kiv::platform::linux_x11
