#include "kiv/platform/fake_overlay_windows.hpp"

namespace kiv::platform {

Status FakeOverlayWindows::connect() { return connect_answer; }

Result<OverlayWindowId> FakeOverlayWindows::create(const std::string& name) {
  std::lock_guard lock(mutex_);
  OverlayWindowId id = next_++;
  windows_[id].name = name;
  return id;
}

Status FakeOverlayWindows::present(OverlayWindowId window, const OverlayFrame& frame) {
  std::lock_guard lock(mutex_);
  auto found = windows_.find(window);
  if (found == windows_.end() || found->second.destroyed) return fail(ErrorKind::not_found, "no such overlay window");
  Window& w = found->second;
  auto image = frame.image ? frame.image : w.last.image;
  w.last = frame;
  w.last.image = image;
  w.shown = true;
  w.frames.push_back(w.last);
  return ok();
}

Status FakeOverlayWindows::hide(OverlayWindowId window) {
  std::lock_guard lock(mutex_);
  if (auto found = windows_.find(window); found != windows_.end()) found->second.shown = false;
  return ok();
}

void FakeOverlayWindows::destroy(OverlayWindowId window) {
  std::lock_guard lock(mutex_);
  if (auto found = windows_.find(window); found != windows_.end()) {
    found->second.shown = false;
    found->second.destroyed = true;
  }
}

Result<std::vector<OverlayMonitor>> FakeOverlayWindows::monitors() { return monitor_list; }

Result<Point> FakeOverlayWindows::pointer() { return pointer_position; }

std::map<OverlayWindowId, FakeOverlayWindows::Window> FakeOverlayWindows::windows() const {
  std::lock_guard lock(mutex_);
  return windows_;
}

std::optional<FakeOverlayWindows::Window> FakeOverlayWindows::window_named(const std::string& name) const {
  std::lock_guard lock(mutex_);
  for (const auto& [id, window] : windows_) {
    if (window.name == name && !window.destroyed) return window;
  }
  return std::nullopt;
}

int FakeOverlayWindows::created() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(windows_.size());
}

}  // namespace kiv::platform
