#include "teach_click_panel.hpp"

#include <cairo-xlib.h>

#include "floating_window.hpp"
#include "kiv/platform/click_watch.hpp"

namespace kiv::platform::linux_x11 {

namespace {

// Panel layout, top-left origin: the prompt above the button.
constexpr int kWidth = 360, kHeight = 140;
constexpr Rect kPromptBox{20, 26, 320, 40};
constexpr Rect kReadyButton{248, 88, 92, 32};

void draw_panel(XConnection& x, ::Window window, const std::string& prompt) {
  Display* d = x.display();
  cairo_surface_t* surface =
      cairo_xlib_surface_create(d, window, DefaultVisual(d, x.screen()), kWidth, kHeight);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 0.93, 0.93, 0.93);
  cairo_paint(cr);
  cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
  draw_text_box(cr, prompt, "Sans 11", kPromptBox, 2, false);

  const Rect& b = kReadyButton;
  cairo_rectangle(cr, b.x + 0.5, b.y + 0.5, b.width - 1, b.height - 1);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_fill_preserve(cr);
  cairo_set_source_rgb(cr, 0.55, 0.55, 0.55);
  cairo_set_line_width(cr, 1);
  cairo_stroke(cr);
  cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
  draw_text_box(cr, "Ready", "Sans 11", b, 1, true);

  cairo_destroy(cr);
  cairo_surface_flush(surface);
  cairo_surface_destroy(surface);
  XFlush(d);
}

}  // namespace

ReadyPanel::ReadyPanel(XConnection& x, std::string prompt) : x_(x), prompt_(std::move(prompt)) {
  Display* d = x_.display();
  auto [left, top] = place_on_main_monitor(x_, kWidth, kHeight, std::nullopt);
  window_ = XCreateSimpleWindow(d, x_.root(), left, top, kWidth, kHeight, 0, BlackPixel(d, x_.screen()),
                                WhitePixel(d, x_.screen()));
  XSelectInput(d, window_, ExposureMask | ButtonPressMask | StructureNotifyMask);
  describe_floating_window(x_, window_, kTeachClickPanelTitle, "kiv-teach-click",
                           Rect{static_cast<double>(left), static_cast<double>(top), kWidth, kHeight});
  XMapRaised(d, window_);
  XFlush(d);
}

ReadyPanel::~ReadyPanel() {
  XDestroyWindow(x_.display(), window_);
  XFlush(x_.display());
}

ReadyPanel::Answer ReadyPanel::handle(const XEvent& event) {
  if (event.type == GenericEvent || event.xany.window != window_) return Answer::none;
  if (event.type == Expose && event.xexpose.count == 0) {
    draw_panel(x_, window_, prompt_);
  } else if (event.type == ButtonPress && event.xbutton.button == Button1 &&
             kReadyButton.contains(Point{static_cast<double>(event.xbutton.x), static_cast<double>(event.xbutton.y)})) {
    return Answer::ready;
  } else if (event.type == ClientMessage && event.xclient.message_type == x_.atom("WM_PROTOCOLS") &&
             static_cast<::Atom>(event.xclient.data.l[0]) == x_.atom("WM_DELETE_WINDOW")) {
    return Answer::closed;
  }
  return Answer::none;
}

}  // namespace kiv::platform::linux_x11
