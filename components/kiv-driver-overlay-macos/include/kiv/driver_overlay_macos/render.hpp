#pragma once
// The overlay renderer: turns an overlay into calls of the overlay bridge,
// one per layer, on the calling thread's native controller, then carries
// out the lifecycle.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "kiv/base/result.hpp"
#include "kiv/driver_overlay_common/overlay.hpp"
#include "kiv/driver_overlay_macos/bridge.hpp"

namespace kiv::driver_overlay_macos {

// The pointer images that the built-in Kiv and KivClick cursors are drawn with.
extern const std::string_view DEFAULT_KIV_CURSOR_SVG;
extern const std::string_view DEFAULT_KIV_CLICK_CURSOR_SVG;
// Their shadow when the cursor has none.
extern const kiv::driver_overlay_common::Shadow DEFAULT_CURSOR_SHADOW;

inline constexpr std::size_t kMaxCursorSvgBytes = 262'144;
// Longest motion and hold the renderer accepts, so that no show waits for good.
inline constexpr std::uint64_t kMaxMotionMs = 60'000;
inline constexpr std::uint64_t kMaxHoldMs = 600'000;
inline constexpr const char* kDurationLimitText = "overlay duration exceeds the native renderer limit";

struct NativeOverlayError {
  std::string operation;
  std::string message;
  std::string recovery;
};

// "macos native overlay {} failed: {}; recovery={}".
std::string native_error_to_kiv(NativeOverlayError error);
// Success when `ok`, else the formatted failure with the defaults
// "unknown native overlay error" and "retry or run kiv doctor".
kiv::base::Status<std::string> action_result(std::string_view operation, NativeActionResponse response);

// A failure of render: the desktop or module is not there (`unavailable`),
// or drawing failed.
struct RenderError {
  bool unavailable = false;
  std::string text;
  friend bool operator==(const RenderError&, const RenderError&) = default;
};

// Answers true once the caller's invocation was cancelled; empty: never.
using CancelCheck = std::function<bool()>;

// Checks every duration and cursor first, then draws the layers, then holds
// and removes (or returns at once with manual removal). A failure after
// some layers were drawn removes them; a cancellation stops at the next
// frame and removes the overlay.
kiv::base::Status<RenderError> render(const kiv::driver_overlay_common::Overlay& overlay,
                                      const kiv::driver_overlay_common::ShowOptions& options,
                                      const CancelCheck& cancelled = {});
// Hides every overlay window of the calling thread's controller.
kiv::base::Status<std::string> remove();

// The same on `bridge` with the controller slot `slot` (tests).
kiv::base::Status<RenderError> render_with(OverlayBridge& bridge, std::optional<NativeOverlayController>& slot,
                                           const kiv::driver_overlay_common::Overlay& overlay,
                                           const kiv::driver_overlay_common::ShowOptions& options,
                                           const CancelCheck& cancelled = {});
kiv::base::Status<std::string> remove_with(OverlayBridge& bridge, std::optional<NativeOverlayController>& slot);

}  // namespace kiv::driver_overlay_macos
