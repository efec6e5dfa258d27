#include "approval_notice.hpp"

#include <cairo-xlib.h>

#include "floating_window.hpp"

namespace kiv::platform::linux_x11 {

namespace {

constexpr int kWidth = 420, kHeight = 120;
constexpr int kBelowTop = 40;  // above where agents put their prompts

::Pixmap paint_notice(XConnection& x, const std::string& reason) {
  Display* d = x.display();
  ::Pixmap picture = XCreatePixmap(d, x.root(), kWidth, kHeight, static_cast<unsigned>(DefaultDepth(d, x.screen())));
  cairo_surface_t* surface = cairo_xlib_surface_create(d, picture, DefaultVisual(d, x.screen()), kWidth, kHeight);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 0.98, 0.96, 0.86);
  cairo_paint(cr);
  cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
  draw_text_box(cr, "KIV asks you to approve:", "Sans Bold 11", Rect{20, 14, 380, 20}, 1, false);
  draw_text_box(cr, reason, "Sans 11", Rect{20, 38, 380, 40}, 2, false);
  cairo_set_source_rgb(cr, 0.35, 0.35, 0.35);
  draw_text_box(cr, "Approve by authenticating in the system prompt.", "Sans 9",
                Rect{20, 88, 380, 18}, 1, false);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  cairo_surface_destroy(surface);
  return picture;
}

}  // namespace

std::unique_ptr<ApprovalNotice> ApprovalNotice::show(const std::optional<std::string>& display_name,
                                                     std::chrono::milliseconds connect_timeout,
                                                     const std::string& reason) {
  auto opened = XConnection::open(display_name, connect_timeout);
  if (!opened.ok()) return nullptr;
  XConnection& x = **opened;
  Display* d = x.display();
  auto [left, top] = place_on_main_monitor(x, kWidth, kHeight, kBelowTop);
  ::Window window = XCreateSimpleWindow(d, x.root(), left, top, kWidth, kHeight, 0, BlackPixel(d, x.screen()),
                                        WhitePixel(d, x.screen()));
  ::Pixmap picture = paint_notice(x, reason);
  XSetWindowBackgroundPixmap(d, window, picture);
  describe_floating_window(x, window, std::string(kApprovalNoticeTitle) + ": " + reason, "kiv-approval",
                           Rect{static_cast<double>(left), static_cast<double>(top), kWidth, kHeight});
  XMapRaised(d, window);
  XFlush(d);
  return std::unique_ptr<ApprovalNotice>(new ApprovalNotice(std::move(*opened), window, picture));
}

ApprovalNotice::~ApprovalNotice() {
  Display* d = x_->display();
  XDestroyWindow(d, window_);
  XFreePixmap(d, picture_);
  XSync(d, False);
}

}  // namespace kiv::platform::linux_x11
