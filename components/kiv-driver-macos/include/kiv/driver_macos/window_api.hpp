#pragma once
// The session's window facade: listing, resolving a selector to one window,
// and capturing a window.

#include <memory>
#include <vector>

#include "kiv/base/result.hpp"
#include "kiv/driver_common/capture.hpp"
#include "kiv/driver_common/error.hpp"
#include "kiv/driver_common/selector.hpp"
#include "kiv/driver_common/window.hpp"
#include "kiv/driver_common/window_input.hpp"
#include "kiv/driver_macos/capture_library.hpp"
#include "kiv/driver_macos/foreground_control.hpp"
#include "kiv/driver_macos/input_target.hpp"
#include "kiv/driver_macos/window_capture.hpp"
#include "kiv/driver_macos/window_listing.hpp"
#include "kiv/driver_macos/window_selection.hpp"
#include "kiv/driver_macos/window_types.hpp"

namespace kiv::driver_macos {

// What WindowApi reaches the desktop through. Unset members mean the real
// ones: the bridge, the platform's activation, the current capture library.
struct WindowApiBackends {
  native::window::WindowLister list_windows;
  native::capture::WindowImageCapturer capture_window_image;
  std::shared_ptr<foreground::ForegroundControl> foreground;
  std::shared_ptr<CaptureLibrary> capture_library;
  std::shared_ptr<native::input::InputCalls> input = nullptr;
};

class WindowApi final : public kiv::driver_common::WindowInput {
 public:
  WindowApi();
  explicit WindowApi(WindowApiBackends backends);

  // Every listed window, front to back, none filtered out.
  kiv::base::Result<std::vector<kiv::driver_common::Window>, kiv::driver_common::DriverError> list() const;

  // Exactly one window for the selector.
  kiv::base::Result<kiv::driver_common::Window, kiv::driver_common::DriverError> resolve(
      const kiv::driver_common::WindowSelector& selector) const;

  // capture_with with no options.
  kiv::base::Result<kiv::driver_common::Capture, kiv::driver_common::DriverError> capture(
      const kiv::driver_common::Window& window) const;

  // The native screenshot, else the capture library's picture of the window
  // with the native failure as `fallback_reason`. Only `activate_settle` is
  // accepted among the options.
  kiv::base::Result<kiv::driver_common::Capture, kiv::driver_common::DriverError> capture_with(
      const kiv::driver_common::Window& window, const kiv::driver_common::CaptureOptions& options) const;

  // Foreground delivery (front, focus, pointer click at the point in the
  // window's frame as read again right before it)
  // for foreground_preferred; otherwise the click posted to the window's
  // process without moving the pointer. No fallback either way.
  kiv::base::Result<kiv::driver_common::InputActionResult, kiv::driver_common::DriverError> click(
      const kiv::driver_common::Window& window, const kiv::driver_common::ClickOptions& options, double x,
      double y) override;
  kiv::base::Result<kiv::driver_common::InputActionResult, kiv::driver_common::DriverError> click_window(
      const kiv::driver_common::Window& window, const kiv::driver_common::ClickOptions& options, double x,
      double y) const;

  // Resolves the window as an input target and prepares that recipient.
  kiv::base::Status<kiv::driver_common::DriverError> prepare_for_input(
      const kiv::driver_common::Window& window, const session::InputPreparation& preparation) const;

 private:
  kiv::base::Result<types::ObservedWindowSnapshot, kiv::driver_common::DriverError> snapshot(
      std::string app_filter) const;
  // The window's frame as listed now; StaleObservation once it is gone.
  kiv::base::Result<kiv::driver_common::Rect, kiv::driver_common::DriverError> current_frame(
      const kiv::driver_common::Window& window) const;

  std::shared_ptr<const WindowApiBackends> backends_;
};

}  // namespace kiv::driver_macos
