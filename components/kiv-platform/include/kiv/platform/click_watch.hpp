#pragma once
// Teaching a click: a small panel asks the person to get ready, then the
// next mouse-button press anywhere on the desktop is observed (and still
// delivered to whatever is under the pointer).

#include <chrono>
#include <optional>
#include <string>

#include "kiv/platform/error.hpp"
#include "kiv/platform/geometry.hpp"

namespace kiv::platform {

inline constexpr const char* kTeachClickPanelTitle = "KIV Teach Click";

struct ObservedPress {
  Point at;    // global coordinates
  int button;  // X numbering: 1 left, 2 middle, 3 right, 8 and up extra buttons
  std::chrono::system_clock::time_point seen_at;
  friend bool operator==(const ObservedPress&, const ObservedPress&) = default;
};

class ClickWatch {
 public:
  virtual ~ClickWatch() = default;
  // Shows the panel titled kTeachClickPanelTitle with `prompt` (at most two
  // lines) and a "Ready" button, waits for Ready without a time limit of its
  // own, then answers the first button press within `timeout` of the Ready
  // press, none when there was none. Wheel turns are not presses. Fails with
  // `unavailable` or `unsupported` when the panel cannot be shown or presses
  // cannot be observed, with `failed` when the panel is closed without Ready.
  virtual Result<std::optional<ObservedPress>> teach(const std::string& prompt, std::chrono::milliseconds timeout) = 0;
};

}  // namespace kiv::platform
