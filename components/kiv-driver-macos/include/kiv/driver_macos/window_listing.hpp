#pragma once
// Listing windows through the native layer, and mapping listed rows to the
// driver's Window.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "kiv/base/result.hpp"
#include "kiv/driver_common/error.hpp"
#include "kiv/driver_common/window.hpp"
#include "kiv/driver_macos/native/bridge.hpp"
#include "kiv/driver_macos/window_types.hpp"

namespace kiv::driver_macos::native::window {

inline constexpr std::int64_t kWindowListLimit = 256;
inline constexpr const char* kMismatchedWindowColumns = "native window response had mismatched vector lengths";

// The native listing call; the default is the bridge.
using WindowLister = std::function<NativeWindowListResponse(const NativeWindowListRequest&)>;
WindowLister bridge_window_lister();

// The snapshot, or the failure text (a native failure or mismatched columns).
kiv::base::Result<types::ObservedWindowSnapshot, std::string> decode_window_response(NativeWindowListResponse response);

kiv::base::Result<types::ObservedWindowSnapshot, std::string> list_windows(
    const NativeWindowListRequest& request, const WindowLister& lister = bridge_window_lister());

// The native input checks; the failure is the rendered native failure text.
kiv::base::Status<std::string> validate_input_target(std::int64_t pid, std::int64_t window_number,
                                                     bool require_window_focus);
kiv::base::Status<std::string> confirm_input_focus(std::int64_t pid, std::int64_t window_number);

}  // namespace kiv::driver_macos::native::window

namespace kiv::driver_macos {

// An absent `is_main` means false.
kiv::driver_common::Window window_from_observed(const types::ObservedWindow& observed,
                                                std::optional<bool> is_main = std::nullopt);
kiv::driver_common::Window window_from_native_ref(const types::WindowRef& reference, bool is_main);

// The native window number of the window's reference; InvalidInput when it
// is blank or not a signed 64-bit decimal number.
kiv::base::Result<std::int64_t, kiv::driver_common::DriverError> window_number(
    const kiv::driver_common::Window& window);

}  // namespace kiv::driver_macos
