// Teach-click capture: after the person pressed Ready on the panel, the next
// mouse-button press anywhere is recorded; it still reaches its window.

#include <algorithm>
#include <chrono>

#include "kiv/driver_macos/native/platform_access.hpp"
#include "native/helpers.hpp"
#include "native/pointer_buttons.hpp"
#include "native/teach_click.hpp"

namespace kiv::driver_macos::native {

namespace {

// Far beyond any real wait; keeps the deadline arithmetic finite.
constexpr std::uint64_t kMaxTimeoutMs = 24ULL * 60 * 60 * 1000;

NativeTeachClickResponse teachClickFailure(std::string message, std::string recovery_hint) {
  NativeTeachClickResponse response;
  response.error_message = std::move(message);
  response.recovery_hint = std::move(recovery_hint);
  return response;
}

NativeTeachClickResponse tapFailure() {
  return teachClickFailure("failed to create teach-click event tap", "grant Accessibility permission and retry");
}

}  // namespace

std::int64_t currentUnixMs(std::chrono::system_clock::time_point at) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count();
}

int mouseDownTypeForXButton(int x_button) {
  switch (x_button) {
    case 1:
      return mouse_event_type::left_down;
    case 3:
      return mouse_event_type::right_down;
    default:
      return mouse_event_type::other_down;
  }
}

NativeTeachClickResponse teachClickFromPress(const std::optional<kiv::platform::ObservedPress>& press) {
  if (!press) {
    return teachClickFailure("timed out waiting for taught click",
                             "run debug.teachClick again and click the target before timeout_ms expires");
  }
  NativeTeachClickResponse response;
  response.x = press->at.x;
  response.y = press->at.y;
  response.button_code = buttonCode(mouseDownTypeForXButton(press->button));
  response.captured_at_unix_ms = currentUnixMs(press->seen_at);
  return response;
}

NativeTeachClickResponse teach_next_click(std::string prompt, std::uint64_t timeout_ms) {
  std::string shown = nativeSanitize(prompt);
  auto timeout = std::chrono::milliseconds(static_cast<std::int64_t>(std::clamp<std::uint64_t>(timeout_ms, 1, kMaxTimeoutMs)));
  auto platform = current_platform();
  if (!platform) return tapFailure();
  auto press = platform->click_watch().teach(shown, timeout);
  if (press.ok()) return teachClickFromPress(*press);
  // The panel's own answers (closed without Ready) keep their texts; not
  // being able to watch at all is the missing tap.
  const auto& error = press.error();
  bool cannot_watch = error.kind == kiv::platform::ErrorKind::unavailable ||
                      error.kind == kiv::platform::ErrorKind::unsupported;
  return cannot_watch ? tapFailure() : teachClickFailure(error.message, error.recovery_hint);
}

}  // namespace kiv::driver_macos::native
