#pragma once
// The driver's windows, displays and captures as driver messages, and the
// lookups several services share: a window reference against the current
// listing and a display selector.

#include <optional>
#include <string>

#include "kiv/api/driver/v1/capture.pb.h"
#include "kiv/api/driver/v1/display.pb.h"
#include "kiv/api/driver/v1/window.pb.h"
#include "kiv/driver_common/capture.hpp"
#include "kiv/driver_common/display.hpp"
#include "kiv/driver_common/geometry.hpp"
#include "kiv/driver_common/window.hpp"
#include "kiv/network/runner_entries.hpp"
#include "status.hpp"

namespace kiv::runner {

namespace pb = kiv::api::driver::v1;
namespace dc = kiv::driver_common;

pb::ScreenRect rect_to_proto(const dc::Rect& rect);
dc::Rect rect_from_proto(const pb::ScreenRect& rect);

pb::Window window_to_proto(const dc::Window& window);
pb::Display display_to_proto(const dc::Display& display);
// The pixels are copied into the message.
pb::CapturedFrame captured_frame_to_proto(const dc::Capture& capture);

// The window that carries exactly `window_id` now (a fresh listing; the
// first match in listing order): "window.window_id is required" when the
// identifier is blank, NOT_FOUND "unknown Window: {}" when none does.
Checked<dc::Window> resolve_window_ref(kiv::network::LocalDriver& driver, const std::string& window_id);

// The text of a display selector (not trimmed), nothing when the selector or
// its oneof is absent; "display selector must contain a non-empty display id
// or name" for a blank one.
Checked<std::optional<std::string>> display_selector_from_proto(const pb::DisplaySelector* selector);

}  // namespace kiv::runner
