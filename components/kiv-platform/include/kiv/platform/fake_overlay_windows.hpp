#pragma once
// Overlay windows for tests: records every call and answers what the test set.

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "kiv/platform/overlay_windows.hpp"

namespace kiv::platform {

class FakeOverlayWindows final : public OverlayWindows {
 public:
  struct Window {
    std::string name;
    bool shown = false;
    bool destroyed = false;
    OverlayFrame last;  // with the image kept when a frame passed none
    std::vector<OverlayFrame> frames;
  };

  Status connect_answer = ok();
  std::vector<OverlayMonitor> monitor_list{{Rect{0, 0, 1440, 900}, Rect{0, 0, 1440, 900}}};
  Point pointer_position{0, 0};

  Status connect() override;
  Result<OverlayWindowId> create(const std::string& name) override;
  Status present(OverlayWindowId window, const OverlayFrame& frame) override;
  Status hide(OverlayWindowId window) override;
  void destroy(OverlayWindowId window) override;
  Result<std::vector<OverlayMonitor>> monitors() override;
  Result<Point> pointer() override;

  // Copies, safe while other threads call.
  std::map<OverlayWindowId, Window> windows() const;
  std::optional<Window> window_named(const std::string& name) const;
  int created() const;

 private:
  mutable std::mutex mutex_;
  std::map<OverlayWindowId, Window> windows_;
  OverlayWindowId next_ = 1;
};

}  // namespace kiv::platform
