#include "floating_window.hpp"

#include <pango/pangocairo.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "displays.hpp"

namespace kiv::platform::linux_x11 {

namespace {

void set_atoms(XConnection& x, ::Window window, const char* property, const std::vector<const char*>& values) {
  std::vector<::Atom> atoms;
  for (const char* value : values) atoms.push_back(x.atom(value));
  XChangeProperty(x.display(), window, x.atom(property), XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(atoms.data()), static_cast<int>(atoms.size()));
}

}  // namespace

std::pair<int, int> place_on_main_monitor(XConnection& x, int width, int height, std::optional<int> top) {
  Point origin = desktop_origin(x);
  Size area{static_cast<double>(DisplayWidth(x.display(), x.screen())),
            static_cast<double>(DisplayHeight(x.display(), x.screen()))};
  for (const auto& display : read_displays(x)) {
    if (display.main) area = Size{display.bounds.width, display.bounds.height};
  }
  double below = top ? *top : std::max(0.0, (area.height - height) / 2);
  return {static_cast<int>(origin.x + std::max(0.0, (area.width - width) / 2)), static_cast<int>(origin.y + below)};
}

void describe_floating_window(XConnection& x, ::Window window, const std::string& title, const char* instance,
                              Rect frame) {
  Display* d = x.display();
  XStoreName(d, window, title.c_str());
  XChangeProperty(d, window, x.atom("_NET_WM_NAME"), x.atom("UTF8_STRING"), 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(title.data()), static_cast<int>(title.size()));
  std::string instance_name = instance;
  std::string class_name = "KIV";
  XClassHint class_hint{instance_name.data(), class_name.data()};
  XSetClassHint(d, window, &class_hint);

  XSizeHints size{};
  size.flags = USPosition | PPosition | PMinSize | PMaxSize;
  size.x = static_cast<int>(frame.x);
  size.y = static_cast<int>(frame.y);
  size.min_width = size.max_width = static_cast<int>(frame.width);
  size.min_height = size.max_height = static_cast<int>(frame.height);
  XSetWMNormalHints(d, window, &size);
  XWMHints hints{};
  hints.flags = InputHint | StateHint;
  hints.input = False;
  hints.initial_state = NormalState;
  XSetWMHints(d, window, &hints);

  ::Atom delete_window = x.atom("WM_DELETE_WINDOW");
  XSetWMProtocols(d, window, &delete_window, 1);
  set_atoms(x, window, "_NET_WM_WINDOW_TYPE", {"_NET_WM_WINDOW_TYPE_DIALOG"});
  set_atoms(x, window, "_NET_WM_STATE", {"_NET_WM_STATE_ABOVE"});
  long pid = static_cast<long>(::getpid());
  XChangeProperty(d, window, x.atom("_NET_WM_PID"), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&pid), 1);
}

void draw_text_box(cairo_t* cr, const std::string& text, const char* font, Rect box, int max_lines, bool centred) {
  PangoLayout* layout = pango_cairo_create_layout(cr);
  PangoFontDescription* description = pango_font_description_from_string(font);
  pango_layout_set_font_description(layout, description);
  pango_font_description_free(description);
  pango_layout_set_text(layout, text.c_str(), -1);
  pango_layout_set_width(layout, static_cast<int>(box.width) * PANGO_SCALE);
  pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
  pango_layout_set_height(layout, -max_lines);
  pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
  if (centred) pango_layout_set_alignment(layout, PANGO_ALIGN_CENTER);
  int width = 0, height = 0;
  pango_layout_get_pixel_size(layout, &width, &height);
  double top = centred ? box.y + (box.height - height) / 2 : box.y;
  cairo_move_to(cr, box.x, top);
  pango_cairo_show_layout(cr, layout);
  g_object_unref(layout);
}

}  // namespace kiv::platform::linux_x11
