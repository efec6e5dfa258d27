#pragma once
// The arguments a routed command forwards to the Runner, read from the flat
// argument map of its input, and the check of a recognized text's point
// against its window. Failures are message texts; nothing touches the
// network.

#include <string>
#include <string_view>

#include "kiv/base/result.hpp"
#include "kiv/cli_invoke/model.hpp"
#include "kiv/driver_common/geometry.hpp"
#include "kiv/driver_common/input.hpp"
#include "kiv/driver_common/selector.hpp"
#include "kiv/driver_common/vision/ocr.hpp"
#include "kiv/driver_common/window.hpp"

namespace kiv::cli_invoke::runner {

template <typename T>
using ReadResult = kiv::base::Result<T, std::string>;

// "x" then "y" as floats; `label` (the command) opens every message.
ReadResult<kiv::driver_common::ScreenPoint> selected_screen_point(const InvokeCommandInput& input,
                                                                  std::string_view label);

// "input-policy", "click-count" (1..=255) and "click-interval-ms" (75 when
// absent; positive and at most 60000 for two clicks or more). The policy
// defaults to foreground_preferred for screen.clickText, else to
// background_preferred; the window strategy is always chromium_compatible.
ReadResult<kiv::driver_common::ClickOptions> selected_click_options(const InvokeCommandInput& input);

// "x", "y", "width", "height" of screen.captureRegion: a finite origin and
// a size greater than zero.
ReadResult<kiv::driver_common::Rect> selected_screen_region(const InvokeCommandInput& input);

// The target's application (the frontmost one without an application
// target) and "title" as a contains match; a blank or absent title selects
// the main visible window instead.
kiv::driver_common::WindowSelector selected_window_selector(const InvokeCommandInput& input);

// The centre of the match relative to the window's frame, edges included.
ReadResult<kiv::driver_common::WindowPoint> matched_window_point(const kiv::driver_common::Window& window,
                                                                 const kiv::driver_common::OcrMatch& match);

}  // namespace kiv::cli_invoke::runner
