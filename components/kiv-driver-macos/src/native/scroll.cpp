// Scrolling: one wheel step at a screen point or into one window.
//
// X has no pixel wheel: the desktop turns a delta into wheel presses, one
// per started 40 pixels and at most 100 per axis (+y button 4, -y 5, +x 6,
// -x 7). A step whose rounded deltas are both 0 posts nothing; it still
// answers ok, as the action response has no field to say so.

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "kiv/driver_macos/native/platform_access.hpp"
#include "native/helpers.hpp"
#include "native/unreachable_window.hpp"

namespace kiv::driver_macos::native {

using kiv::platform::InputEvent;
using kiv::platform::Point;
using kiv::platform::PointerMove;
using kiv::platform::Wheel;

namespace {

constexpr const char* kGrantAndRetry = "grant Accessibility permission and retry";

// Nearest integer, halves away from zero; out-of-range values are clamped
// and a value that is not a number scrolls nothing.
std::int32_t wheelDelta(double pixels) {
  if (std::isnan(pixels)) return 0;
  double rounded = std::round(pixels);
  constexpr double low = std::numeric_limits<std::int32_t>::min();
  constexpr double high = std::numeric_limits<std::int32_t>::max();
  if (rounded <= low) return std::numeric_limits<std::int32_t>::min();
  if (rounded >= high) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(rounded);
}

Wheel wheelAt(Point at, double delta_x, double delta_y) {
  std::int32_t vertical = wheelDelta(delta_y);
  std::int32_t horizontal = wheelDelta(delta_x);
  return Wheel{at, vertical, horizontal};
}

}  // namespace

NativeActionResponse scroll_point(double x, double y, double delta_x, double delta_y) {
  auto failed = [] { return nativeActionError("failed to create scroll event", kGrantAndRetry); };
  auto platform = current_platform();
  if (!platform) return failed();
  auto& input = platform->input();

  Point target{x, y};
  Wheel wheel = wheelAt(target, delta_x, delta_y);
  if (wheel.vertical == 0 && wheel.horizontal == 0) {
    std::vector<InputEvent> nothing{wheel};  // posts nothing, but still needs a desktop that takes input
    auto posted = input.post(nothing);
    return posted.ok() ? nativeActionOk() : unreachableDesktopFailure(posted.error()).value_or(failed());
  }
  auto before = input.pointer_location();
  if (!before.ok()) {
    if (auto unreachable = unreachableDesktopFailure(before.error())) return *unreachable;
  }
  Point remembered = before.ok() ? *before : target;
  std::vector<InputEvent> events{PointerMove{target}, wheel, PointerMove{remembered}};
  if (auto posted = input.post(events); !posted.ok()) {
    if (auto unreachable = unreachableDesktopFailure(posted.error())) return *unreachable;
    std::vector<InputEvent> back{PointerMove{remembered}};
    (void)input.post(back);  // the pointer goes back in every outcome
    return failed();
  }
  return nativeActionOk();
}

// The screen point is not needed: the window's point is posted to the window.
NativeActionResponse scroll_window_point(std::int64_t pid, std::int64_t window_number, double, double,
                                         double window_x, double window_y, double delta_x, double delta_y) {
  auto failed = [] { return nativeActionError("failed to create window-targeted scroll event", kGrantAndRetry); };
  auto platform = current_platform();
  if (!platform) return failed();
  std::vector<InputEvent> events{wheelAt(Point{window_x, window_y}, delta_x, delta_y)};
  kiv::platform::WindowTarget target{pid, static_cast<kiv::platform::WindowId>(window_number)};
  if (auto posted = platform->input().post_to_window(target, events); !posted.ok()) {
    if (auto unreachable = unreachableWindowFailure(posted)) return *unreachable;
    if (auto unreachable = unreachableDesktopFailure(posted.error())) return *unreachable;
    if (posted.error().kind != kiv::platform::ErrorKind::not_found) return failed();
    return nativeActionError(posted.error().message, "list the windows again and use a current window and its process");
  }
  return nativeActionOk();
}

}  // namespace kiv::driver_macos::native
