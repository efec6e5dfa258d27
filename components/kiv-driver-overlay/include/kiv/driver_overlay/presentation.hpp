#pragma once
// The overlay that a command shows around its action, and the outcome it
// reports in its "Overlay" row. A failure to draw is an outcome, not an
// error: only an invalid overlay switch fails.

#include <cstddef>
#include <functional>
#include <string>

#include "kiv/base/duration.hpp"
#include "kiv/base/result.hpp"
#include "kiv/driver_overlay_common/geometry.hpp"
#include "kiv/driver_overlay_common/overlay.hpp"

namespace kiv::driver_overlay {

struct OverlayStatus {
  enum class Kind { Disabled, Shown, Unavailable };
  Kind kind = Kind::Disabled;
  std::size_t layers = 0;   // Shown
  std::string message;      // Unavailable: the failure's display text

  static OverlayStatus disabled() { return {}; }
  static OverlayStatus shown(std::size_t count) { return {Kind::Shown, count, {}}; }
  static OverlayStatus unavailable(std::string text) { return {Kind::Unavailable, 0, std::move(text)}; }

  // "disabled", "shown ({} layers)" or "unavailable: {}".
  std::string report_value() const;
  friend bool operator==(const OverlayStatus&, const OverlayStatus&) = default;
};

inline constexpr const char* kOverlayReportLabel = "Overlay";

// Draws one overlay; fails with the display text of the failure.
using OverlayShow = std::function<kiv::base::Status<std::string>(const kiv::driver_overlay_common::Overlay&,
                                                                 const kiv::driver_overlay_common::ShowOptions&)>;
// Reads the invocation's overlay switch (on, off, or the invalid-value
// message).
using OverlaySwitch = std::function<kiv::base::Result<bool, std::string>()>;

// Disabled on a dry run (the switch is not read) or when the switch is off;
// otherwise shows the overlay: Shown with its layer count, or Unavailable
// with the failure's text.
kiv::base::Result<OverlayStatus, std::string> present_overlay(bool dry_run, const OverlaySwitch& overlay_enabled,
                                                              const OverlayShow& show,
                                                              kiv::driver_overlay_common::Overlay overlay,
                                                              const kiv::driver_overlay_common::ShowOptions& options);

// This process's overlay facade as an OverlayShow.
OverlayShow facade_show();

// Holds of the overlays shown around observation commands.
inline constexpr kiv::base::Duration kCaptureOverlayHold = kiv::base::Duration::from_millis(180);
inline constexpr kiv::base::Duration kTextMatchOverlayHold = kiv::base::Duration::from_millis(420);
inline constexpr kiv::base::Duration kTextClickOverlayHold = kiv::base::Duration::from_millis(240);
inline constexpr kiv::base::Duration kPresentationMotion = kiv::base::Duration::from_millis(120);

// 120 ms of EaseInOutExpo motion, removed automatically after `hold`.
kiv::driver_overlay_common::ShowOptions presentation_options(kiv::base::Duration hold);
// One capture frame around the captured display or window.
kiv::driver_overlay_common::Overlay capture_overlay(const kiv::driver_overlay_common::Rect& bounds);

}  // namespace kiv::driver_overlay
