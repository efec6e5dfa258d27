#include "displays.hpp"

#include "x11.hpp"

#include <algorithm>
#include <string_view>

#include "x_properties.hpp"

namespace kiv::platform::linux_x11 {

namespace {

struct Monitor {
  std::uint32_t id = 0;
  std::string name;
  bool primary = false;
  Rect root_bounds;
};

Rect intersect(Rect a, Rect b) {
  double x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
  double x1 = std::min(a.x + a.width, b.x + b.width), y1 = std::min(a.y + a.height, b.y + b.height);
  if (x1 <= x0 || y1 <= y0) return Rect{a.x, a.y, 0, 0};
  return Rect{x0, y0, x1 - x0, y1 - y0};
}

// The monitors, with their names when `named` (one more round trip).
std::vector<Monitor> read_monitors(XConnection& x, bool named) {
  std::vector<Monitor> out;
  if (x.extensions().randr()) {
    int count = 0;
    ErrorTrap trap(x.display());
    XRRMonitorInfo* monitors = XRRGetMonitors(x.display(), x.root(), True, &count);
    std::vector<::Atom> name_atoms;
    for (int i = 0; monitors && i < count; ++i) {
      const auto& m = monitors[i];
      Monitor monitor;
      monitor.id = static_cast<std::uint32_t>(m.noutput > 0 ? m.outputs[0] : m.name);
      name_atoms.push_back(m.name);
      monitor.primary = m.primary;
      monitor.root_bounds = Rect{double(m.x), double(m.y), double(m.width), double(m.height)};
      out.push_back(std::move(monitor));
    }
    if (monitors) XRRFreeMonitors(monitors);
    // All names in one round trip.
    std::vector<char*> names(name_atoms.size(), nullptr);
    if (named && !name_atoms.empty() &&
        XGetAtomNames(x.display(), name_atoms.data(), static_cast<int>(name_atoms.size()), names.data())) {
      for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i]) out[i].name = names[i];
      }
    }
    for (char* name : names) {
      if (name) XFree(name);
    }
  }
  // A monitor set past the screen's edge shows only its part on the screen:
  // that part is its frame, and one wholly outside shows nothing at all.
  const Rect screen{0, 0, double(DisplayWidth(x.display(), x.screen())), double(DisplayHeight(x.display(), x.screen()))};
  for (auto& monitor : out) monitor.root_bounds = intersect(monitor.root_bounds, screen);
  std::erase_if(out, [](const Monitor& m) { return m.root_bounds.width <= 0 || m.root_bounds.height <= 0; });
  if (out.empty()) {
    Monitor whole;
    whole.name = "screen";
    whole.root_bounds = Rect{0, 0, double(DisplayWidth(x.display(), x.screen())),
                             double(DisplayHeight(x.display(), x.screen()))};
    out.push_back(whole);
  }
  if (std::none_of(out.begin(), out.end(), [](const Monitor& m) { return m.primary; })) out.front().primary = true;
  return out;
}


std::optional<Rect> work_area(XConnection& x) {
  auto read = read_longs_at_once(x, x.root(), {"_NET_WORKAREA", "_NET_CURRENT_DESKTOP"});
  const auto& area = read[0];
  if (!area || area->size() < 4) return std::nullopt;
  std::size_t desktop = read[1] && !read[1]->empty() ? read[1]->front() : 0;
  if ((desktop + 1) * 4 > area->size()) desktop = 0;
  const auto* a = area->data() + desktop * 4;
  return Rect{double(long(a[0])), double(long(a[1])), double(a[2]), double(a[3])};
}

bool built_in_name(std::string_view name) {
  return name.starts_with("eDP") || name.starts_with("LVDS") || name.starts_with("DSI");
}

}  // namespace

Point desktop_origin(XConnection& x) {
  for (const auto& m : read_monitors(x, false)) {
    if (m.primary) return Point{m.root_bounds.x, m.root_bounds.y};
  }
  return Point{};
}

std::vector<DisplayInfo> read_displays(XConnection& x) {
  auto monitors = read_monitors(x, true);
  Point origin;
  for (const auto& m : monitors) {
    if (m.primary) origin = Point{m.root_bounds.x, m.root_bounds.y};
  }
  auto area = work_area(x);
  std::vector<DisplayInfo> out;
  for (const auto& m : monitors) {
    DisplayInfo d;
    d.id = m.id;
    d.name = m.name;
    d.main = m.primary;
    d.built_in = built_in_name(m.name);
    Rect visible = area ? intersect(m.root_bounds, *area) : m.root_bounds;
    d.bounds = Rect{m.root_bounds.x - origin.x, m.root_bounds.y - origin.y, m.root_bounds.width, m.root_bounds.height};
    d.visible_bounds = Rect{visible.x - origin.x, visible.y - origin.y, visible.width, visible.height};
    d.scale = 1.0;
    out.push_back(std::move(d));
  }
  return out;
}

}  // namespace kiv::platform::linux_x11
