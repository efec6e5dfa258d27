#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "desktop_environment.hpp"
#include "kiv/platform/linux_x11/x11_platform.hpp"
#include "x11.hpp"

namespace kiv::platform::linux_x11 {
namespace {

using kiv::test::shared_desktop;

TEST(Displays, OneScreenIsOneMainDisplay) {
  auto platform = make_x11_platform({shared_desktop().display(), std::chrono::seconds(5)});
  auto displays = platform->window_server().list_displays();
  ASSERT_TRUE(displays.ok()) << displays.error().message;
  ASSERT_EQ(displays->size(), 1u);
  const auto& d = displays->front();
  EXPECT_TRUE(d.main);
  EXPECT_FALSE(d.built_in);
  EXPECT_EQ(d.bounds, (Rect{0, 0, 1280, 800}));
  EXPECT_DOUBLE_EQ(d.scale, 1.0);
  EXPECT_NE(d.id, 0u);  // the output's XID
}

// User-defined monitors live as long as the connection that made them, so
// the split is made here rather than with the xrandr command.
TEST(Displays, ASplitScreenIsTwoDisplaysTilingTheRoot) {
  Display* x = XOpenDisplay(shared_desktop().display().c_str());
  ASSERT_NE(x, nullptr);
  XRRScreenResources* resources = XRRGetScreenResources(x, DefaultRootWindow(x));
  ASSERT_GE(resources->noutput, 1);
  auto add = [&](const char* name, int left, RROutput output) {
    XRRMonitorInfo* m = XRRAllocateMonitor(x, output ? 1 : 0);
    m->name = XInternAtom(x, name, False);
    m->x = left;
    m->width = 640;
    m->height = 800;
    m->mwidth = 169;
    m->mheight = 212;
    if (output) m->outputs[0] = output;
    XRRSetMonitor(x, DefaultRootWindow(x), m);
    XFree(m);
  };
  add("KIV-LEFT", 0, resources->outputs[0]);
  add("KIV-RIGHT", 640, 0);
  XSync(x, False);

  auto platform = make_x11_platform({shared_desktop().display(), std::chrono::seconds(5)});
  auto displays = platform->window_server().list_displays();
  ASSERT_TRUE(displays.ok());
  ASSERT_EQ(displays->size(), 2u);
  EXPECT_EQ((*displays)[0].name, "KIV-LEFT");
  EXPECT_EQ((*displays)[0].bounds, (Rect{0, 0, 640, 800}));
  EXPECT_EQ((*displays)[0].id, resources->outputs[0]);
  EXPECT_TRUE((*displays)[0].main);  // no primary output: the first monitor
  EXPECT_EQ((*displays)[1].bounds, (Rect{640, 0, 640, 800}));
  EXPECT_FALSE((*displays)[1].main);
  EXPECT_NE((*displays)[1].id, (*displays)[0].id);

  XRRFreeScreenResources(resources);
  XCloseDisplay(x);
}

// The visible part of a display is its frame within the work area of the
// current desktop, as the window manager publishes them on the root.
TEST(Displays, TheVisibleBoundsFollowTheCurrentDesktopsWorkArea) {
  Display* x = XOpenDisplay(shared_desktop().display().c_str());
  ASSERT_NE(x, nullptr);
  const ::Window root = DefaultRootWindow(x);
  const ::Atom area = XInternAtom(x, "_NET_WORKAREA", False);
  const ::Atom current = XInternAtom(x, "_NET_CURRENT_DESKTOP", False);
  struct Case {
    const char* name;
    std::vector<long> areas;  // empty: no work area
    std::optional<long> desktop;
    bool bytes = false;  // the work area in 8-bit items, which no window manager writes
    Rect visible;
  };
  const Case cases[] = {
      {"no work area", {}, std::nullopt, false, Rect{0, 0, 1280, 800}},
      {"one desktop", {0, 30, 1280, 770}, std::nullopt, false, Rect{0, 30, 1280, 770}},
      {"the second desktop", {0, 0, 1280, 800, 10, 20, 1000, 700}, 1, false, Rect{10, 20, 1000, 700}},
      {"an area reaching left of the screen", {-10, 30, 1290, 770}, std::nullopt, false, Rect{0, 30, 1280, 770}},
      {"a desktop past the areas", {0, 40, 1280, 760, 10, 20, 1000, 700}, 5, false, Rect{0, 40, 1280, 760}},
      {"a work area of bytes", {0, 30, 1280, 770}, std::nullopt, true, Rect{0, 0, 1280, 800}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    XDeleteProperty(x, root, area);
    XDeleteProperty(x, root, current);
    if (!c.areas.empty()) {
      if (c.bytes) {
        const unsigned char bytes[] = {1, 2, 3, 4};
        XChangeProperty(x, root, area, XA_CARDINAL, 8, PropModeReplace, bytes, 4);
      } else {
        XChangeProperty(x, root, area, XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(c.areas.data()), static_cast<int>(c.areas.size()));
      }
    }
    if (c.desktop) {
      XChangeProperty(x, root, current, XA_CARDINAL, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(&*c.desktop), 1);
    }
    XSync(x, False);
    auto platform = make_x11_platform({shared_desktop().display(), std::chrono::seconds(5)});
    auto displays = platform->window_server().list_displays();
    ASSERT_TRUE(displays.ok()) << displays.error().message;
    ASSERT_EQ(displays->size(), 1u);
    EXPECT_EQ(displays->front().visible_bounds, c.visible);
    EXPECT_EQ(displays->front().bounds, (Rect{0, 0, 1280, 800}));
  }
  XDeleteProperty(x, root, area);
  XDeleteProperty(x, root, current);
  XCloseDisplay(x);
}

}  // namespace
}  // namespace kiv::platform::linux_x11
