// Pointer events: clicks, moves and the pointer location.

#include <algorithm>
#include <charconv>
#include <chrono>
#include <string_view>
#include <variant>
#include <vector>

#include "kiv/driver_macos/input_calls.hpp"
#include "kiv/driver_macos/native/platform_access.hpp"
#include "kiv/platform/input_sequences.hpp"
#include "native/helpers.hpp"
#include "native/pointer_buttons.hpp"
#include "native/unreachable_window.hpp"
#include "native/window_common.hpp"

namespace kiv::driver_macos::native {

using kiv::platform::ButtonDown;
using kiv::platform::ButtonUp;
using kiv::platform::InputEvent;
using kiv::platform::MouseButton;
using kiv::platform::Pause;
using kiv::platform::Point;
using kiv::platform::PointerMove;
using kiv::platform::WindowTarget;
using std::chrono::milliseconds;

namespace {

constexpr const char* kGrantAndRetry = "grant Accessibility permission and retry";
// The longest click interval: what fits in 32 bits of microseconds.
constexpr std::uint64_t kMaxClickIntervalMs = 4294967;
// Far beyond any real use; keeps a runaway count from exhausting memory.
constexpr std::int64_t kMaxClicks = 10000;

std::int64_t clickCount(std::int64_t requested) { return std::clamp<std::int64_t>(requested, 1, kMaxClicks); }

milliseconds clickInterval(std::uint64_t interval_ms) {
  return milliseconds(static_cast<milliseconds::rep>(std::min(interval_ms, kMaxClickIntervalMs)));
}

// A window that is gone, or that the named process does not own, is named
// as not found rather than blamed on permissions.
NativeActionResponse postFailure(const kiv::platform::Status& posted, const std::string& message) {
  if (auto vanished = vanishedWindowFailure(posted)) return *vanished;
  if (auto unreachable = unreachableWindowFailure(posted)) return *unreachable;
  if (auto unreachable = unreachableDesktopFailure(posted.error())) return *unreachable;
  return nativeActionError(message, kGrantAndRetry);
}

// "5000", "1032.5": the shortest text that reads back as `value`.
std::string shortest(double value) {
  char text[64];
  auto written = std::to_chars(text, text + sizeof text, value);
  return std::string(text, written.ptr);
}

// Where a click or a move to `at` lands: the point itself, kept on the last
// pixel of the display it lies on (a point at a display's far edge would
// otherwise round onto its neighbour, or past the screen's edge), or a
// refusal when it lies on no display (the server would move it to the
// nearest edge). `failure` is the call's own failure text.
std::variant<Point, NativeActionResponse> pointOnDisplay(kiv::platform::Platform& platform, Point at,
                                                         const char* failure, std::string_view off_display) {
  auto displays = platform.window_server().list_displays();
  if (!displays.ok()) {
    return unreachableDesktopFailure(displays.error()).value_or(nativeActionError(failure, kGrantAndRetry));
  }
  if (displays->empty()) return at;
  for (const auto& display : *displays) {
    const kiv::platform::Rect& b = display.bounds;
    if (at.x >= b.x && at.x < b.x + b.width && at.y >= b.y && at.y < b.y + b.height) {
      return Point{std::min(at.x, b.x + b.width - 1), std::min(at.y, b.y + b.height - 1)};
    }
  }
  return nativeActionError("screen point " + shortest(at.x) + "," + shortest(at.y) + " is outside every display",
                           std::string(off_display));
}

void addPause(std::vector<InputEvent>& events, milliseconds duration) {
  if (duration.count() > 0) events.emplace_back(Pause{duration});
}

NativeActionResponse runPidTargetedWindowClick(kiv::platform::InputEvents& input, WindowTarget target,
                                               MouseButton button, Point window_point, std::int64_t count,
                                               milliseconds interval) {
  std::vector<InputEvent> events;
  for (std::int64_t i = 1; i <= count; ++i) {
    int state = static_cast<int>(i);
    events.emplace_back(ButtonDown{button, window_point, state});
    events.emplace_back(ButtonUp{button, window_point, state});
    if (i < count) addPause(events, interval);
  }
  if (auto posted = input.post_to_window(target, events); !posted.ok()) {
    return postFailure(posted, "failed to create window-targeted mouse click event");
  }
  return nativeActionOk();
}

// A move, a primer click outside the window, then at most a double click;
// each stage is posted on its own so a failure names the stage it hit.
NativeActionResponse runCompatibilityWindowClick(kiv::platform::InputEvents& input, WindowTarget target,
                                                 MouseButton button, Point window_point, std::int64_t count,
                                                 milliseconds interval) {
  std::int64_t clicks = std::min<std::int64_t>(std::max<std::int64_t>(count, 1), 2);

  std::vector<InputEvent> move{PointerMove{window_point}, Pause{kiv::platform::kSettleAfterMove}};
  if (auto posted = input.post_to_window(target, move); !posted.ok()) {
    return postFailure(posted, "failed to create compatibility mouse move event");
  }

  Point outside{-1, -1};
  std::vector<InputEvent> primer{ButtonDown{button, outside, 1}, Pause{milliseconds(1)}, ButtonUp{button, outside, 1},
                                 Pause{milliseconds(100)}};
  if (auto posted = input.post_to_window(target, primer); !posted.ok()) {
    return postFailure(posted, "failed to create compatibility primer click events");
  }

  std::vector<InputEvent> clicks_at_target;
  for (std::int64_t i = 1; i <= clicks; ++i) {
    int state = static_cast<int>(i);
    clicks_at_target.emplace_back(ButtonDown{button, window_point, state});
    clicks_at_target.emplace_back(Pause{milliseconds(1)});
    clicks_at_target.emplace_back(ButtonUp{button, window_point, state});
    if (i < clicks) addPause(clicks_at_target, interval);
  }
  if (auto posted = input.post_to_window(target, clicks_at_target); !posted.ok()) {
    return postFailure(posted, "failed to create compatibility target click events");
  }
  return nativeActionOk();
}

}  // namespace

kiv::platform::MouseButton mouseButton(std::int32_t button_code) {
  switch (button_code) {
    case 1: return MouseButton::right;
    case 2: return MouseButton::middle;
    default: return MouseButton::left;
  }
}

int mouseButtonNumber(MouseButton button) {
  switch (button) {
    case MouseButton::right: return 1;
    case MouseButton::middle: return 2;
    case MouseButton::left: break;
  }
  return 0;
}

int mouseDownType(MouseButton button) {
  switch (button) {
    case MouseButton::right: return mouse_event_type::right_down;
    case MouseButton::middle: return mouse_event_type::other_down;
    case MouseButton::left: break;
  }
  return mouse_event_type::left_down;
}

int mouseUpType(MouseButton button) {
  switch (button) {
    case MouseButton::right: return mouse_event_type::right_up;
    case MouseButton::middle: return mouse_event_type::other_up;
    case MouseButton::left: break;
  }
  return mouse_event_type::left_up;
}

std::int32_t buttonCode(int event_type) {
  if (event_type == mouse_event_type::right_down) return 1;
  if (event_type == mouse_event_type::other_down) return 2;
  return 0;
}

std::optional<WindowClickStrategyCode> windowClickStrategy(std::int32_t raw) {
  if (raw == static_cast<std::int32_t>(WindowClickStrategyCode::chromiumCompatible)) {
    return WindowClickStrategyCode::chromiumCompatible;
  }
  if (raw == static_cast<std::int32_t>(WindowClickStrategyCode::pidTargeted)) return WindowClickStrategyCode::pidTargeted;
  return std::nullopt;
}

NativeActionResponse click_point(double x, double y, std::int32_t button_code, std::int64_t click_count,
                                 std::uint64_t click_interval_ms) {
  auto failed = [] { return nativeActionError("failed to create mouse click event", kGrantAndRetry); };
  auto platform = current_platform();
  if (!platform) return failed();
  auto& input = platform->input();

  auto landing = pointOnDisplay(*platform, Point{x, y}, "failed to create mouse click event",
                                pointer::kOffDisplayRecovery);
  if (auto* refused = std::get_if<NativeActionResponse>(&landing)) return *refused;
  Point target = std::get<Point>(landing);
  auto before = input.pointer_location();
  if (!before.ok()) {
    if (auto unreachable = unreachableDesktopFailure(before.error())) return *unreachable;
  }
  Point remembered = before.ok() ? *before : target;
  auto events = kiv::platform::click_events(target, mouseButton(button_code), clickCount(click_count),
                                            clickInterval(click_interval_ms), remembered);
  if (auto posted = input.post(events); !posted.ok()) {
    // A desktop out of reach would only make the pointer's way back wait again.
    if (auto unreachable = unreachableDesktopFailure(posted.error())) return *unreachable;
    std::vector<InputEvent> back{PointerMove{remembered}};
    (void)input.post(back);  // the pointer goes back in every outcome
    return failed();
  }
  return nativeActionOk();
}

// The button plays no part on X: a motion event carries no button. A point
// on no display is refused as a click's is: the pointer would stop at the
// edge, never at the point the answer names.
NativeActionResponse move_point(double x, double y, std::int32_t) {
  auto failed = [] { return nativeActionError("failed to create mouse move event", kGrantAndRetry); };
  auto platform = current_platform();
  if (!platform) return failed();
  auto landing = pointOnDisplay(*platform, Point{x, y}, "failed to create mouse move event",
                                pointer::kOffDisplayMoveRecovery);
  if (auto* refused = std::get_if<NativeActionResponse>(&landing)) return *refused;
  std::vector<InputEvent> move{PointerMove{std::get<Point>(landing)}};
  if (auto posted = platform->input().post(move); !posted.ok()) {
    return unreachableDesktopFailure(posted.error()).value_or(failed());
  }
  return nativeActionOk();
}

// (screen_x, screen_y) is not needed: the window's point is posted to the window.
NativeActionResponse click_window_point(std::int64_t pid, std::int64_t window_number, double, double, double window_x,
                                        double window_y, std::int32_t button_code, std::int64_t click_count,
                                        std::uint64_t click_interval_ms, std::int32_t window_strategy_code) {
  MouseButton button = mouseButton(button_code);
  std::int64_t count = clickCount(click_count);
  auto strategy = windowClickStrategy(window_strategy_code);
  if (!strategy) {
    return nativeActionError("unsupported window click strategy",
                             "use a WindowClickStrategy value supported by this macOS driver build");
  }
  milliseconds interval = clickInterval(click_interval_ms);
  WindowTarget target{pid, static_cast<kiv::platform::WindowId>(window_number)};
  Point window_point{window_x, window_y};

  auto platform = current_platform();
  if (*strategy == WindowClickStrategyCode::pidTargeted) {
    if (!platform) return nativeActionError("failed to create window-targeted mouse click event", kGrantAndRetry);
    return runPidTargetedWindowClick(platform->input(), target, button, window_point, count, interval);
  }
  if (!platform) return nativeActionError("failed to create compatibility mouse move event", kGrantAndRetry);
  return runCompatibilityWindowClick(platform->input(), target, button, window_point, count, interval);
}

// Unlike the pointer of a local session, an X pointer can be out of reach
// (no display, lost server); that is reported rather than answered as (0, 0).
NativeMouseLocationResponse current_mouse_location() {
  NativeMouseLocationResponse response{};
  auto platform = current_platform();
  if (!platform) {
    response.error_message = std::string(kNoPlatformMessage);
    response.recovery_hint = std::string(kNoPlatformRecovery);
    return response;
  }
  auto location = platform->input().pointer_location();
  if (!location.ok()) {
    response.error_message = location.error().message;
    if (!location.error().recovery_hint.empty()) response.recovery_hint = location.error().recovery_hint;
    return response;
  }
  response.x = location->x;
  response.y = location->y;
  return response;
}

}  // namespace kiv::driver_macos::native
