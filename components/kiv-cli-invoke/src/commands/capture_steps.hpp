#pragma once
// Steps the capture commands share: recording the image as a PNG artifact
// and the frame shown around what was captured.

#include <optional>
#include <string>
#include <string_view>

#include "kiv/base/result.hpp"
#include "kiv/cli_invoke/model.hpp"
#include "kiv/cli_invoke/overlay_presentation.hpp"
#include "kiv/driver_common/capture.hpp"
#include "kiv/tracing/artifact.hpp"

namespace kiv::cli_invoke::commands {

// Records the capture's image under `purpose` and waits for the receipt;
// nothing when the run records no artifacts or recording failed.
std::optional<kiv::tracing::ArtifactMetadata> record_capture_png(std::string_view purpose,
                                                                 const kiv::driver_common::Capture& capture);

// Shows a capture frame around `rect` (label hidden) for the capture hold.
// Fails only with the invalid overlay switch message.
kiv::base::Result<OverlayStatus, std::string> show_capture_frame(const InvokeCommandInput& input,
                                                                 const kiv::driver_common::Rect& rect,
                                                                 std::string label,
                                                                 const kiv::driver_overlay::OverlayShow& show);

}  // namespace kiv::cli_invoke::commands
