#include "kiv/platform/linux_x11/x11_overlay_windows.hpp"

#include "x11.hpp"

#include <algorithm>
#include <chrono>
#include <functional>
#include <cmath>
#include <map>
#include <optional>
#include <string>

#include "call_watchdog.hpp"
#include "displays.hpp"
#include "kiv/base/interrupt.hpp"
#include "kiv/base/start_thread.hpp"
#include "overlay_owner_thread.hpp"
#include "x_connection.hpp"

namespace kiv::platform::linux_x11 {

namespace {

// The platform's limit for one call, connecting included.
constexpr std::chrono::milliseconds kCallLimit{10000};

struct OverlayWindow {
  std::string name;
  ::Window xid = 0;
  GC gc = nullptr;
  int x = 0, y = 0, width = 0, height = 0;
  bool mapped = false;
  std::shared_ptr<const OverlayImage> image;
  double opacity = 1.0;
  bool drawn_with_compositor = true;
  bool argb = true;  // a 32-bit window; without a compositor one of the root's depth
  std::vector<std::uint32_t> shown;  // what the window holds, for repaints
};

std::uint32_t scaled(std::uint32_t pixel, double factor) {
  auto channel = [&](int shift) {
    auto value = static_cast<double>((pixel >> shift) & 0xff) * factor;
    return static_cast<std::uint32_t>(std::lround(std::clamp(value, 0.0, 255.0))) << shift;
  };
  return channel(24) | channel(16) | channel(8) | channel(0);
}

// Without a compositor an ARGB window shows its colour values as they are:
// show each kept pixel at full opacity in its own colour.
std::uint32_t opaque(std::uint32_t pixel) {
  std::uint32_t alpha = pixel >> 24;
  if (alpha < 128) return 0;
  auto channel = [&](int shift) {
    std::uint32_t value = (pixel >> shift) & 0xff;
    return std::min<std::uint32_t>(255, (value * 255 + alpha / 2) / alpha) << shift;
  };
  return 0xff000000u | channel(16) | channel(8) | channel(0);
}

class X11OverlayWindows final : public OverlayWindows {
 public:
  X11OverlayWindows() : owner_([this] { serve(); }) {}
  ~X11OverlayWindows() override {
    (void)on_owner([this] {
      if (connected()) {
        (void)bounded(false, [&] {
          for (auto& [id, window] : windows_) drop_window(window);
          return ok();
        });
      }
      windows_.clear();
      close();
    });
  }

  Status connect() override {
    Status answer = ok();
    if (auto ran = on_owner([&] { answer = bounded(true, [] { return ok(); }); }); !ran) return ran;
    return answer;
  }

  Result<OverlayWindowId> create(const std::string& name) override {
    OverlayWindowId id = 0;
    auto ran = on_owner([&] {
      id = next_id_++;
      windows_[id].name = name;
    });
    if (!ran) return kiv::base::err(std::move(ran).error());
    return id;
  }

  Status present(OverlayWindowId id, const OverlayFrame& frame) override {
    Status answer = ok();
    auto ran = on_owner([&] {
      if (windows_.find(id) == windows_.end()) {
        answer = fail(ErrorKind::not_found, "no such overlay window");
        return;
      }
      answer = bounded(true, [&] { return present_on_owner(id, frame); });
    });
    return ran ? answer : ran;
  }

  // Nothing to hide without a connection: the server took the windows with it.
  Status hide(OverlayWindowId id) override {
    Status answer = ok();
    auto ran = on_owner([&] {
      auto found = windows_.find(id);
      if (found == windows_.end() || !connected() || !found->second.xid) return;
      answer = bounded(false, [&] {
        XUnmapWindow(x_->display(), found->second.xid);
        found->second.mapped = false;
        XSync(x_->display(), False);
        return ok();
      });
    });
    return ran ? answer : ran;
  }

  void destroy(OverlayWindowId id) override {
    (void)on_owner([&] {
      auto found = windows_.find(id);
      if (found == windows_.end()) return;
      if (connected() && found->second.xid) {
        (void)bounded(false, [&] {
          drop_window(found->second);
          XSync(x_->display(), False);
          return ok();
        });
      }
      windows_.erase(found);
    });
  }

  Result<std::vector<OverlayMonitor>> monitors() override {
    std::vector<OverlayMonitor> out;
    Status answer = ok();
    auto ran = on_owner([&] {
      answer = bounded(true, [&] {
        Point origin = desktop_origin(*x_);
        for (const DisplayInfo& display : read_displays(*x_)) {
          Rect root = display.bounds;
          root.x += origin.x;
          root.y += origin.y;
          out.push_back({display.bounds, root});
        }
        return ok();
      });
    });
    if (!ran) return kiv::base::err(std::move(ran).error());
    if (!answer) return kiv::base::err(std::move(answer).error());
    return out;
  }

  Result<Point> pointer() override {
    Point at;
    Status answer = ok();
    auto ran = on_owner([&] {
      answer = bounded(true, [&]() -> Status {
        ::Window root = 0, child = 0;
        int root_x = 0, root_y = 0, win_x = 0, win_y = 0;
        unsigned int mask = 0;
        if (!XQueryPointer(x_->display(), x_->root(), &root, &child, &root_x, &root_y, &win_x, &win_y, &mask)) {
          return fail(ErrorKind::failed, "the pointer is on another screen");
        }
        at = Point{double(root_x), double(root_y)};
        return ok();
      });
    });
    if (!ran) return kiv::base::err(std::move(ran).error());
    if (!answer) return kiv::base::err(std::move(answer).error());
    return at;
  }

 private:
  using Clock = std::chrono::steady_clock;

  bool connected() const { return x_ && x_->alive(); }

  // Hands `work` to the owner thread. A caller interrupted (SIGINT, SIGTERM)
  // while it waits cuts the call the thread is in short. Fails when the
  // thread cannot be started.
  Status on_owner(const std::function<void()>& work) {
    auto ran = owner_.run(work, [this] {
      if (kiv::base::interrupt_signal() != 0) watchdog_.expire_now();
    });
    if (!ran) return fail(ErrorKind::out_of_memory, std::move(ran).error(), std::string(kiv::base::kNoThreadRecovery));
    return ok();
  }

  // On the owner thread: runs `f` within the platform's limit, connecting
  // first when `may_connect` (else only on a live connection). A server that
  // stops answering meanwhile gets its socket shut down by the watchdog:
  // the call fails saying so, and the connection and the windows on it are
  // dropped (the server removes them when it resumes); the next call makes
  // a new connection.
  template <typename F>
  Status bounded(bool may_connect, F&& f) {
    const auto deadline = Clock::now() + kCallLimit;
    if (!connected()) {
      if (!may_connect) return ok();
      if (auto made = connect_until(deadline); !made) return made;
    }
    const std::string name = x_->name();
    auto guard = watchdog_.arm(ConnectionNumber(x_->display()), deadline);
    Status result = f();
    return checked(guard.disarm(), name, std::move(result));
  }

  // The answer of a call whose watchdog `expired` or not.
  Status checked(bool expired, const std::string& name, Status result) {
    if (!expired && x_ && x_->alive()) return result;
    lose_connection();
    if (int signal = kiv::base::interrupt_signal(); expired && signal != 0) {
      return fail(ErrorKind::failed, "the overlay was interrupted by signal " + std::to_string(signal));
    }
    if (expired) return kiv::base::err(did_not_answer(name, kCallLimit));
    return kiv::base::err(connection_lost(name));
  }

  void close() {
    if (x_ && x_->alive() && colormap_) XFreeColormap(x_->display(), colormap_);
    colormap_ = 0;
    x_.reset();
    owner_.watch(-1);
  }

  // The server is gone or does not answer: its windows are forgotten, to be
  // made anew on the next show.
  void lose_connection() {
    for (auto& [id, window] : windows_) {
      window.xid = 0;
      window.gc = nullptr;
      window.mapped = false;
      window.shown.clear();
    }
    if (x_) x_->mark_lost();  // closing sends nothing on a connection cut short
    colormap_ = 0;
    x_.reset();
    owner_.watch(-1);
  }

  Status connect_until(Clock::time_point deadline) {
    lose_connection();
    auto left = std::max(std::chrono::milliseconds(1),
                         std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()));
    auto opened = XConnection::open(std::nullopt, left);
    if (!opened) return kiv::base::err(std::move(opened).error());
    x_ = std::move(opened).value();
    const std::string name = x_->name();
    auto guard = watchdog_.arm(ConnectionNumber(x_->display()), deadline);
    Status set_up = set_up_connection();
    Status answer = checked(guard.disarm(), name, std::move(set_up));
    if (!answer) {
      lose_connection();
      return answer;
    }
    owner_.watch(ConnectionNumber(x_->display()));
    return ok();
  }

  Status set_up_connection() {
    Display* d = x_->display();
    if (!x_->extensions().xfixes()) {
      return fail(ErrorKind::unavailable, "the X server lacks the XFixes extension",
                  "use an X server with XFixes for overlays");
    }
    int shape_event = 0, shape_error = 0;
    if (!XShapeQueryExtension(d, &shape_event, &shape_error)) {
      return fail(ErrorKind::unavailable, "the X server lacks the shape extension",
                  "use an X server with the shape extension for overlays");
    }
    XVisualInfo info{};
    if (!XMatchVisualInfo(d, x_->screen(), 32, TrueColor, &info)) {
      return fail(ErrorKind::unavailable, "the X server lacks a 32-bit TrueColor visual",
                  "use an X server with a 32-bit TrueColor visual for overlays");
    }
    visual_ = info.visual;
    colormap_ = XCreateColormap(d, x_->root(), visual_, AllocNone);
    std::string selection = "_NET_WM_CM_S" + std::to_string(x_->screen());
    compositor_atom_ = XInternAtom(d, selection.c_str(), False);
    marker_atom_ = XInternAtom(d, "_KIV_OVERLAY", False);
    return ok();
  }

  bool compositing() { return XGetSelectionOwner(x_->display(), compositor_atom_) != None; }

  // Without a compositor the server would copy a 32-bit window's pixels
  // as they are, its cut-away parts included: such windows take the root's
  // depth and show their kept pixels opaque.
  void make_window(OverlayWindow& window, int width, int height, bool argb) {
    Display* d = x_->display();
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.colormap = argb ? colormap_ : DefaultColormap(d, x_->screen());
    attributes.background_pixel = 0;
    attributes.border_pixel = 0;
    attributes.event_mask = ExposureMask;
    window.argb = argb;
    window.xid = XCreateWindow(d, x_->root(), window.x, window.y, unsigned(std::max(1, width)),
                               unsigned(std::max(1, height)), 0, argb ? 32 : DefaultDepth(d, x_->screen()),
                               InputOutput, argb ? visual_ : DefaultVisual(d, x_->screen()),
                               CWOverrideRedirect | CWColormap | CWBackPixel | CWBorderPixel | CWEventMask,
                               &attributes);
    window.width = width;
    window.height = height;
    XStoreName(d, window.xid, window.name.c_str());
    XClassHint hint{const_cast<char*>("kiv-overlay"), const_cast<char*>("Kiv")};
    XSetClassHint(d, window.xid, &hint);
    XWMHints wm_hints{};
    wm_hints.flags = InputHint;
    wm_hints.input = False;
    XSetWMHints(d, window.xid, &wm_hints);
    long marker = 1;
    XChangeProperty(d, window.xid, marker_atom_, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&marker), 1);
    // Clicks and motion pass through to the windows below.
    XserverRegion empty = XFixesCreateRegion(d, nullptr, 0);
    XFixesSetWindowShapeRegion(d, window.xid, ShapeInput, 0, 0, empty);
    XFixesDestroyRegion(d, empty);
    window.gc = XCreateGC(d, window.xid, 0, nullptr);
  }

  void drop_window(OverlayWindow& window) {
    if (connected() && window.xid) {
      if (window.gc) XFreeGC(x_->display(), window.gc);
      XDestroyWindow(x_->display(), window.xid);
    }
    window.xid = 0;
    window.gc = nullptr;
    window.mapped = false;
  }

  // Cuts the window to the pixels it shows at full opacity.
  void cut_to_opaque(OverlayWindow& window) {
    std::vector<XRectangle> runs;
    const auto& pixels = window.shown;
    for (int row = 0; row < window.height; ++row) {
      int column = 0;
      while (column < window.width) {
        while (column < window.width && (pixels[std::size_t(row) * window.width + column] >> 24) == 0) ++column;
        int start = column;
        while (column < window.width && (pixels[std::size_t(row) * window.width + column] >> 24) != 0) ++column;
        if (column > start) {
          runs.push_back(XRectangle{short(start), short(row), static_cast<unsigned short>(column - start), 1});
        }
      }
    }
    XShapeCombineRectangles(x_->display(), window.xid, ShapeBounding, 0, 0, runs.data(), int(runs.size()), ShapeSet,
                            YXBanded);
  }

  void clear_cut(OverlayWindow& window) {
    XShapeCombineMask(x_->display(), window.xid, ShapeBounding, 0, 0, None, ShapeSet);
  }

  void paint(OverlayWindow& window) {
    if (window.shown.empty() || !window.xid) return;
    Display* d = x_->display();
    XImage* image = XCreateImage(d, window.argb ? visual_ : DefaultVisual(d, x_->screen()),
                                 window.argb ? 32 : unsigned(DefaultDepth(d, x_->screen())), ZPixmap, 0,
                                 reinterpret_cast<char*>(window.shown.data()),
                                 unsigned(window.width), unsigned(window.height), 32, window.width * 4);
    if (!image) return;
    XPutImage(x_->display(), window.xid, window.gc, image, 0, 0, 0, 0, unsigned(window.width),
              unsigned(window.height));
    image->data = nullptr;  // the pixels belong to the window's record
    XDestroyImage(image);
  }

  Status present_on_owner(OverlayWindowId id, const OverlayFrame& frame) {
    OverlayWindow& window = windows_.find(id)->second;
    Display* d = x_->display();
    ErrorTrap trap(d);
    auto image = frame.image ? frame.image : window.image;
    if (!image || image->width <= 0 || image->height <= 0) {
      return fail(ErrorKind::invalid_argument, "an overlay window needs an image");
    }
    bool with_compositor = window.mapped ? window.drawn_with_compositor : compositing();
    if (window.xid && !window.mapped && window.argb != with_compositor) drop_window(window);
    bool new_window = window.xid == 0;
    if (new_window) {
      window.x = frame.x;
      window.y = frame.y;
      window.shown.clear();
      make_window(window, image->width, image->height, with_compositor);
    }
    bool resized = image->width != window.width || image->height != window.height;
    bool redraw = new_window || resized || image != window.image || frame.opacity != window.opacity ||
                  with_compositor != window.drawn_with_compositor || window.shown.empty();
    if (resized) {
      XMoveResizeWindow(d, window.xid, frame.x, frame.y, unsigned(image->width), unsigned(image->height));
    } else if (frame.x != window.x || frame.y != window.y) {
      XMoveWindow(d, window.xid, frame.x, frame.y);
    }
    window.x = frame.x;
    window.y = frame.y;
    window.width = image->width;
    window.height = image->height;
    if (redraw) {
      bool new_image = image != window.image || with_compositor != window.drawn_with_compositor || new_window;
      window.image = image;
      window.opacity = frame.opacity;
      window.drawn_with_compositor = with_compositor;
      window.shown.resize(image->pixels.size());
      if (with_compositor) {
        double opacity = std::clamp(frame.opacity, 0.0, 1.0);
        if (opacity >= 1.0) {
          std::copy(image->pixels.begin(), image->pixels.end(), window.shown.begin());
        } else {
          std::transform(image->pixels.begin(), image->pixels.end(), window.shown.begin(),
                         [&](std::uint32_t pixel) { return scaled(pixel, opacity); });
        }
        if (new_image) clear_cut(window);
      } else {
        // Fades keep their timing but show no translucency.
        std::transform(image->pixels.begin(), image->pixels.end(), window.shown.begin(), opaque);
        if (new_image) cut_to_opaque(window);
      }
    }
    if (!window.mapped) {
      XMapRaised(d, window.xid);
      window.mapped = true;
    } else {
      XRaiseWindow(d, window.xid);
    }
    if (redraw) paint(window);
    if (!trap.sync()) return fail(ErrorKind::failed, "the X server refused an overlay window: " + trap.describe());
    return ok();
  }

  // Repaints exposed windows from what they hold.
  void serve() {
    (void)bounded(false, [this] {
      Display* d = x_->display();
      while (x_->alive() && XPending(d) > 0) {
        XEvent event;
        XNextEvent(d, &event);
        if (event.type != Expose || event.xexpose.count != 0) continue;
        for (auto& [id, window] : windows_) {
          if (window.xid == event.xexpose.window && window.mapped) paint(window);
        }
      }
      if (x_->alive()) XFlush(d);
      return ok();
    });
  }

  std::unique_ptr<XConnection> x_;
  Visual* visual_ = nullptr;
  Colormap colormap_ = 0;
  ::Atom compositor_atom_ = 0;
  ::Atom marker_atom_ = 0;
  std::map<OverlayWindowId, OverlayWindow> windows_;
  OverlayWindowId next_id_ = 1;
  CallWatchdog watchdog_;  // bounds every call of the owner thread
  OwnerThread owner_;      // last: its thread stops before the members above go
};

}  // namespace

std::unique_ptr<OverlayWindows> make_x11_overlay_windows() { return std::make_unique<X11OverlayWindows>(); }

}  // namespace kiv::platform::linux_x11
