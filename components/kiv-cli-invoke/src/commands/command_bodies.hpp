#pragma once
// The bodies of the commands whose desktop facades tests stand in for; the
// handlers pass this process's own.

#include <functional>
#include <string>
#include <string_view>

#include "commands/text_search.hpp"
#include "kiv/base/result.hpp"
#include "kiv/cli_invoke/commands/window.hpp"
#include "kiv/cli_invoke/model.hpp"
#include "kiv/driver_common/capture.hpp"
#include "kiv/driver_common/error.hpp"
#include "kiv/driver_common/selector.hpp"
#include "kiv/driver_common/vision/ocr.hpp"
#include "kiv/driver_common/window_input.hpp"
#include "kiv/driver_macos/display_api.hpp"
#include "kiv/driver_macos/input_api.hpp"
#include "kiv/driver_macos/activation.hpp"
#include "kiv/driver_macos/permission_api.hpp"
#include "kiv/driver_macos/vision_api.hpp"
#include "kiv/driver_macos/window_api.hpp"
#include "kiv/media_macos/media.hpp"
#include "kiv/platform/media.hpp"
#include "kiv/driver_overlay/presentation.hpp"

namespace kiv::cli_invoke::commands {

InvokeOutcome capture_display_body(InvokeCommandInput input, const kiv::driver_overlay::OverlayShow& show);
InvokeOutcome list_windows_body(InvokeCommandInput input, const kiv::driver_macos::WindowApi& windows);
InvokeOutcome capture_window_body(InvokeCommandInput input, const kiv::driver_macos::WindowApi& windows,
                                  const kiv::driver_overlay::OverlayShow& show);
InvokeOutcome probe_permissions_body(InvokeCommandInput input, const kiv::driver_macos::PermissionApi& permissions);
InvokeOutcome activate_app_body(InvokeCommandInput input, const kiv::driver_macos::driver::MacosDriverSession& session);
// `players` is null when this process has no desktop platform.
InvokeOutcome now_playing_body(InvokeCommandInput input, kiv::platform::MediaPlayers* players);
InvokeOutcome media_control_body(InvokeCommandInput input, kiv::media_macos::MediaCommand command,
                                 kiv::platform::MediaPlayers* players);

// What the pointer commands act through.
struct PointerFacades {
  const kiv::driver_macos::InputApi& pointer;
  kiv::driver_common::WindowInput& window_input;
  const kiv::driver_macos::WindowApi& windows;
  const kiv::driver_macos::DisplayApi& displays;
};

InvokeOutcome click_point_body(InvokeCommandInput input, const PointerFacades& facades);
InvokeOutcome move_mouse_body(InvokeCommandInput input, const kiv::driver_macos::InputApi& pointer);

// What the screen text commands reach the desktop through.
struct ScreenTextBackends {
  // The primary display with default options; by default DisplayApi's.
  std::function<kiv::base::Result<kiv::driver_common::DisplayCapture, kiv::driver_common::DriverError>()>
      capture_display;
  kiv::driver_macos::VisionApi vision;
  TextWaitClock clock;

  static ScreenTextBackends system();
};

// Captures the display and finds `query` on it, once or (with `wait`) until
// it shows up; records the searched image of the attempt that returns.
kiv::base::Result<kiv::driver_common::OcrMatches, std::string> recognize_screen_text(
    std::string_view query, bool wait, const ScreenTextBackends& backends);
// screen.findText without `wait`, screen.waitForText with it.
InvokeOutcome find_screen_text_body(InvokeCommandInput input, bool wait, const ScreenTextBackends& backends);

// Resolves the window once and finds `query` in a fresh capture of it, once
// or (with `wait`) until it shows up; records the searched image of the
// attempt that returns.
kiv::base::Result<window::WindowTextRecognition, std::string> recognize_window_text_with_session(
    const kiv::driver_common::WindowSelector& selector, std::string_view query, bool wait,
    const kiv::driver_macos::WindowApi& windows, const kiv::driver_macos::VisionApi& vision,
    const TextWaitClock& clock);
// window.findText without `wait`, window.waitForText with it.
InvokeOutcome find_window_text_body(InvokeCommandInput input, bool wait, const kiv::driver_macos::WindowApi& windows,
                                    const kiv::driver_macos::VisionApi& vision,
                                    const kiv::driver_overlay::OverlayShow& show, const TextWaitClock& clock);

// What screen.clickText reaches the desktop through.
struct ScreenTextClickBackends {
  std::function<kiv::base::Result<kiv::driver_common::DisplayCapture, kiv::driver_common::DriverError>()>
      capture_display;
  kiv::driver_macos::VisionApi vision;
  kiv::driver_macos::InputApi pointer;

  static ScreenTextClickBackends system();
};
InvokeOutcome click_screen_text_body(InvokeCommandInput input, const ScreenTextClickBackends& backends);

// Resolves, captures, recognises, selects and clicks; records the searched
// image after a delivered click.
kiv::base::Result<window::WindowTextClick, std::string> click_recognized_window_text_with_session(
    const kiv::driver_common::WindowSelector& selector, std::string_view query, std::uint64_t index,
    const kiv::driver_common::ClickOptions& settings, kiv::driver_macos::WindowApi& windows,
    const kiv::driver_macos::VisionApi& vision);
InvokeOutcome click_window_text_body(InvokeCommandInput input, kiv::driver_macos::WindowApi& windows,
                                     const kiv::driver_macos::VisionApi& vision,
                                     const kiv::driver_overlay::OverlayShow& show);

}  // namespace kiv::cli_invoke::commands
