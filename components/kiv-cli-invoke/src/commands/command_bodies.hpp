#pragma once
// The bodies of the commands whose desktop facades tests stand in for; the
// handlers pass this process's own.

#include "kiv/cli_invoke/model.hpp"
#include "kiv/driver_macos/window_api.hpp"
#include "kiv/driver_overlay/presentation.hpp"

namespace kiv::cli_invoke::commands {

InvokeOutcome capture_display_body(InvokeCommandInput input, const kiv::driver_overlay::OverlayShow& show);
InvokeOutcome list_windows_body(InvokeCommandInput input, const kiv::driver_macos::WindowApi& windows);
InvokeOutcome capture_window_body(InvokeCommandInput input, const kiv::driver_macos::WindowApi& windows,
                                  const kiv::driver_overlay::OverlayShow& show);

}  // namespace kiv::cli_invoke::commands
