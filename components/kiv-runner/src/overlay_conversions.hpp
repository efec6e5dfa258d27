#pragma once
// The overlay messages as the overlay model: every layer, style and option
// checked with its field's name, the defaults where a style or an option is
// absent.

#include "kiv/api/driver/v1/overlay.pb.h"
#include "kiv/driver_overlay_common/overlay.hpp"
#include "status.hpp"

namespace kiv::runner {

namespace pb = kiv::api::driver::v1;
namespace oc = kiv::driver_overlay_common;

inline constexpr std::size_t kMaxCursorSvgBytes = 256 * 1024;
// Without options: 320 ms of motion, removal after 180 ms.
inline constexpr kiv::base::Duration kDefaultMotion = kiv::base::Duration::from_millis(320);
inline constexpr kiv::base::Duration kDefaultHold = kiv::base::Duration::from_millis(180);

// The layers of `overlay` in order, the first refusal ending the conversion;
// "overlay.layers must not be empty" when none results.
Checked<oc::Overlay> overlay_from_proto(const pb::Overlay& overlay);
Checked<oc::ShowOptions> show_options_from_proto(const pb::ShowOptions* options);

}  // namespace kiv::runner
