#pragma once
// Small windows of our own that float above the others on the main monitor
// without taking the keyboard focus (the teach-click panel, the approval
// notice), and the text they show.

#include <cairo.h>

#include <optional>
#include <string>
#include <utility>

#include "kiv/platform/geometry.hpp"
#include "x_connection.hpp"

namespace kiv::platform::linux_x11 {

// Root coordinates of the top-left corner for a window of this size:
// centred across the main monitor, `top` below its top edge (none: centred
// vertically too).
std::pair<int, int> place_on_main_monitor(XConnection& x, int width, int height, std::optional<int> top);

// Title (WM_NAME and _NET_WM_NAME), class "KIV" with `instance`, fixed size
// and place `frame` (root coordinates), no focus, a dialog kept above, the
// close protocol and our process id.
void describe_floating_window(XConnection& x, ::Window window, const std::string& title, const char* instance,
                              Rect frame);

// `text` wrapped into `box`, at most `max_lines` lines, cut with an ellipsis.
void draw_text_box(cairo_t* cr, const std::string& text, const char* font, Rect box, int max_lines, bool centred);

}  // namespace kiv::platform::linux_x11
