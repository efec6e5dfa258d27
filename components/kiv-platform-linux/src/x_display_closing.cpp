// Xlib's private header defines macros such as min and max: it stays in
// this file alone.
#include <X11/Xlibint.h>

#include "x_display_closing.hpp"

namespace kiv::platform::linux_x11 {

void skip_closing_requests(_XDisplay* display) {
  display->flags = display->flags | XlibDisplayClosing;  // a volatile member
}

}  // namespace kiv::platform::linux_x11
