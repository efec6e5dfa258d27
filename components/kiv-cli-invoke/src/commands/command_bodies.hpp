#pragma once
// The bodies of the commands whose desktop facades tests stand in for; the
// handlers pass this process's own.

#include "kiv/cli_invoke/model.hpp"
#include "kiv/driver_common/window_input.hpp"
#include "kiv/driver_macos/display_api.hpp"
#include "kiv/driver_macos/input_api.hpp"
#include "kiv/driver_macos/activation.hpp"
#include "kiv/driver_macos/permission_api.hpp"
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

}  // namespace kiv::cli_invoke::commands
