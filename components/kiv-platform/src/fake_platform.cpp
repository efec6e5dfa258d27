#include "kiv/platform/fake_platform.hpp"

#include <algorithm>
#include <cmath>
#include <thread>

namespace kiv::platform {

namespace {

Error window_not_found(WindowId window) {
  return Error{ErrorKind::not_found, "window " + std::to_string(window) + " not found", {}};
}

}  // namespace

std::size_t FakePlatform::call_count(FakeCall call) const {
  return static_cast<std::size_t>(std::count(calls_.begin(), calls_.end(), call));
}

WindowInfo& FakePlatform::add_window(WindowInfo window) {
  desktop_.windows.insert(desktop_.windows.begin(), std::move(window));
  return desktop_.windows.front();
}

void FakePlatform::fail(FakeCall call, Error error) { failures_[call] = std::move(error); }
void FakePlatform::fail_once(FakeCall call, Error error) { one_shot_failures_[call] = std::move(error); }
void FakePlatform::clear_failures() {
  failures_.clear();
  one_shot_failures_.clear();
}

std::optional<Error> FakePlatform::enter(FakeCall call) {
  calls_.push_back(call);
  if (auto it = one_shot_failures_.find(call); it != one_shot_failures_.end()) {
    Error error = std::move(it->second);
    one_shot_failures_.erase(it);
    return error;
  }
  if (auto it = failures_.find(call); it != failures_.end()) return it->second;
  return std::nullopt;
}

WindowInfo* FakePlatform::window_ptr(WindowId window) {
  for (auto& w : desktop_.windows) {
    if (w.id == window) return &w;
  }
  return nullptr;
}

Result<std::vector<WindowInfo>> FakePlatform::list_windows() {
  if (auto e = enter(FakeCall::list_windows)) return kiv::base::err(*e);
  std::vector<WindowInfo> out;
  for (const auto& w : desktop_.windows) {
    if (w.on_screen) out.push_back(w);
  }
  return out;
}

Result<std::optional<WindowInfo>> FakePlatform::find_window(WindowId window) {
  if (auto e = enter(FakeCall::find_window)) return kiv::base::err(*e);
  if (auto* w = window_ptr(window)) return std::optional<WindowInfo>(*w);
  return std::optional<WindowInfo>();
}

Result<std::vector<WindowInfo>> FakePlatform::windows_of(ProcessId pid) {
  if (auto e = enter(FakeCall::windows_of)) return kiv::base::err(*e);
  std::vector<WindowInfo> out;
  for (const auto& w : desktop_.windows) {
    if (w.owner_pid == pid) out.push_back(w);
  }
  return out;
}

Result<std::optional<WindowId>> FakePlatform::focused_window() {
  if (auto e = enter(FakeCall::focused_window)) return kiv::base::err(*e);
  return desktop_.focused;
}

Result<std::vector<DisplayInfo>> FakePlatform::list_displays() {
  if (auto e = enter(FakeCall::list_displays)) return kiv::base::err(*e);
  return desktop_.displays;
}

Status FakePlatform::set_window_position(WindowId window, Point top_left) {
  if (auto e = enter(FakeCall::set_window_position)) return kiv::base::err(*e);
  auto* w = window_ptr(window);
  if (!w) return kiv::base::err(window_not_found(window));
  w->frame.x = top_left.x;
  w->frame.y = top_left.y;
  return ok();
}

Status FakePlatform::set_window_size(WindowId window, Size size) {
  if (auto e = enter(FakeCall::set_window_size)) return kiv::base::err(*e);
  auto* w = window_ptr(window);
  if (!w) return kiv::base::err(window_not_found(window));
  w->frame.width = size.width;
  w->frame.height = size.height;
  return ok();
}

Status FakePlatform::set_minimized(WindowId window, bool minimized) {
  if (auto e = enter(FakeCall::set_minimized)) return kiv::base::err(*e);
  auto* w = window_ptr(window);
  if (!w) return kiv::base::err(window_not_found(window));
  w->minimized = minimized;
  w->on_screen = !minimized;
  if (minimized && desktop_.focused == window) desktop_.focused.reset();
  return ok();
}

ZoomSupport FakePlatform::zoom_support(WindowId window) {
  return desktop_.zoomable.count(window) ? ZoomSupport::supported : ZoomSupport::unsupported;
}

Status FakePlatform::zoom(WindowId window) {
  if (auto e = enter(FakeCall::zoom)) return kiv::base::err(*e);
  auto* w = window_ptr(window);
  if (!w) return kiv::base::err(window_not_found(window));
  if (!desktop_.zoomable.count(window)) {
    return platform::fail(ErrorKind::unsupported, "window " + std::to_string(window) + " cannot be maximised");
  }
  auto main = std::find_if(desktop_.displays.begin(), desktop_.displays.end(),
                           [](const DisplayInfo& d) { return d.main; });
  if (main != desktop_.displays.end()) w->frame = main->visible_bounds;
  return ok();
}

Status FakePlatform::raise_window(WindowId window) {
  if (auto e = enter(FakeCall::raise_window)) return kiv::base::err(*e);
  auto it = std::find_if(desktop_.windows.begin(), desktop_.windows.end(),
                         [&](const WindowInfo& w) { return w.id == window; });
  if (it == desktop_.windows.end()) return kiv::base::err(window_not_found(window));
  std::rotate(desktop_.windows.begin(), it, it + 1);
  return ok();
}

RunningApplication FakePlatform::application_from(const WindowInfo& window) const {
  RunningApplication app;
  app.pid = window.owner_pid;
  app.identity = window.app;
  if (auto it = desktop_.executable_paths.find(window.owner_pid); it != desktop_.executable_paths.end()) {
    app.executable_path = it->second;
  }
  for (const auto& w : desktop_.windows) {
    if (w.owner_pid == window.owner_pid && w.app.bundle_id == window.app.bundle_id) app.windows.push_back(w.id);
  }
  return app;
}

Result<std::vector<RunningApplication>> FakePlatform::running_applications() {
  if (auto e = enter(FakeCall::running_applications)) return kiv::base::err(*e);
  std::vector<RunningApplication> out;
  for (const auto& w : desktop_.windows) {
    if (w.owner_pid == 0) continue;
    // One entry per process and bundle id, as a process may show windows of several applications.
    bool seen = std::any_of(out.begin(), out.end(), [&](const RunningApplication& a) {
      return a.pid == w.owner_pid && a.identity.bundle_id == w.app.bundle_id;
    });
    if (!seen) out.push_back(application_from(w));
  }
  return out;
}

Result<std::optional<RunningApplication>> FakePlatform::application_for_pid(ProcessId pid) {
  if (auto e = enter(FakeCall::application_for_pid)) return kiv::base::err(*e);
  for (const auto& w : desktop_.windows) {
    if (pid != 0 && w.owner_pid == pid) return std::optional<RunningApplication>(application_from(w));
  }
  return std::optional<RunningApplication>();
}

Result<std::optional<RunningApplication>> FakePlatform::frontmost_application() {
  if (auto e = enter(FakeCall::frontmost_application)) return kiv::base::err(*e);
  if (!desktop_.focused) return std::optional<RunningApplication>();
  auto* w = window_ptr(*desktop_.focused);
  if (!w) return std::optional<RunningApplication>();
  return std::optional<RunningApplication>(application_from(*w));
}

Status FakePlatform::activate_window(WindowId window) {
  if (auto e = enter(FakeCall::activate_window)) return kiv::base::err(*e);
  auto it = std::find_if(desktop_.windows.begin(), desktop_.windows.end(),
                         [&](const WindowInfo& w) { return w.id == window; });
  if (it == desktop_.windows.end()) return kiv::base::err(window_not_found(window));
  it->minimized = false;
  it->on_screen = true;
  std::rotate(desktop_.windows.begin(), it, it + 1);
  desktop_.focused = window;
  return ok();
}

Status FakePlatform::activate_application(ProcessId pid) {
  if (auto e = enter(FakeCall::activate_application)) return kiv::base::err(*e);
  for (auto& w : desktop_.windows) {
    if (pid != 0 && w.owner_pid == pid) {
      WindowId id = w.id;
      desktop_.focused = id;
      auto it = std::find_if(desktop_.windows.begin(), desktop_.windows.end(),
                             [&](const WindowInfo& x) { return x.id == id; });
      std::rotate(desktop_.windows.begin(), it, it + 1);
      return ok();
    }
  }
  return platform::fail(ErrorKind::not_found, "no application with pid " + std::to_string(pid));
}

Result<Point> FakePlatform::pointer_location() {
  if (auto e = enter(FakeCall::pointer_location)) return kiv::base::err(*e);
  return desktop_.pointer;
}

Status FakePlatform::check_events(std::span<const InputEvent> events) const {
  for (const auto& event : events) {
    KeyCode key = 0;
    if (auto* down = std::get_if<KeyDown>(&event)) key = down->key;
    else if (auto* up = std::get_if<KeyUp>(&event)) key = up->key;
    else if (auto* text = std::get_if<TypeCharacter>(&event)) {
      if (desktop_.untypable_text.count(text->text)) {
        return platform::fail(ErrorKind::invalid_argument, "character cannot be typed");
      }
      continue;
    } else {
      continue;
    }
    if (desktop_.unmapped_keys.count(key)) {
      return platform::fail(ErrorKind::invalid_argument, "key code " + std::to_string(key) + " has no key on this keyboard");
    }
  }
  return ok();
}

Status FakePlatform::post(std::span<const InputEvent> events) {
  if (auto e = enter(FakeCall::post)) return kiv::base::err(*e);
  if (auto checked = check_events(events); !checked) return checked;
  for (const auto& event : events) {
    std::visit([&](const auto& e) {
      using T = std::decay_t<decltype(e)>;
      if constexpr (std::is_same_v<T, PointerMove>) desktop_.pointer = e.at;
      else if constexpr (std::is_same_v<T, ButtonDown> || std::is_same_v<T, ButtonUp> || std::is_same_v<T, Wheel>)
        desktop_.pointer = e.at;
    }, event);
  }
  posted_.push_back(PostedInput{std::nullopt, {events.begin(), events.end()}});
  return ok();
}

Status FakePlatform::post_to_window(WindowTarget target, std::span<const InputEvent> events) {
  if (auto e = enter(FakeCall::post_to_window)) return kiv::base::err(*e);
  if (!window_ptr(target.window)) return kiv::base::err(window_not_found(target.window));
  if (auto checked = check_events(events); !checked) return checked;
  posted_.push_back(PostedInput{target, {events.begin(), events.end()}});
  return ok();
}

Result<RgbaImage> FakePlatform::capture_region(Rect region) {
  if (auto e = enter(FakeCall::capture_region)) return kiv::base::err(*e);
  const auto& screen = desktop_.screen;
  auto x0 = std::max<std::int64_t>(0, static_cast<std::int64_t>(std::floor(region.x)));
  auto y0 = std::max<std::int64_t>(0, static_cast<std::int64_t>(std::floor(region.y)));
  auto x1 = std::min<std::int64_t>(screen.width, static_cast<std::int64_t>(std::ceil(region.x + region.width)));
  auto y1 = std::min<std::int64_t>(screen.height, static_cast<std::int64_t>(std::ceil(region.y + region.height)));
  if (x1 <= x0 || y1 <= y0) return platform::fail(ErrorKind::invalid_argument, "capture region lies outside the desktop");
  RgbaImage out{x1 - x0, y1 - y0, {}};
  out.rgba.reserve(static_cast<std::size_t>(out.width * out.height * 4));
  for (auto y = y0; y < y1; ++y) {
    auto row = screen.rgba.begin() + (y * screen.width + x0) * 4;
    out.rgba.insert(out.rgba.end(), row, row + out.width * 4);
  }
  return out;
}

Result<RgbaImage> FakePlatform::capture_window(WindowId window) {
  if (auto e = enter(FakeCall::capture_window)) return kiv::base::err(*e);
  auto it = desktop_.window_images.find(window);
  if (it == desktop_.window_images.end() || !window_ptr(window)) return kiv::base::err(window_not_found(window));
  return it->second;
}

Result<PasteboardContents> FakePlatform::read() {
  if (auto e = enter(FakeCall::pasteboard_read)) return kiv::base::err(*e);
  return desktop_.pasteboard;
}

Status FakePlatform::write(const PasteboardContents& contents) {
  if (auto e = enter(FakeCall::pasteboard_write)) return kiv::base::err(*e);
  desktop_.pasteboard = contents;
  last_write_ = std::chrono::steady_clock::now();
  return ok();
}

bool FakePlatform::wait_until_requested(std::chrono::milliseconds limit) {
  enter(FakeCall::pasteboard_wait);
  if (!last_write_ || !desktop_.paste_request_after) {
    std::this_thread::sleep_for(limit);
    return false;
  }
  const auto asked = *last_write_ + *desktop_.paste_request_after;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::this_thread::sleep_until(std::min(asked, deadline));
  if (asked > deadline) return false;
  ++desktop_.paste_requests_seen;
  return true;
}

PermissionReport FakePlatform::probe(std::chrono::milliseconds) {
  enter(FakeCall::probe_permissions);
  return desktop_.permissions;
}

}  // namespace kiv::platform
