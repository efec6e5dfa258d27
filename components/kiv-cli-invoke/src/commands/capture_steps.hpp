#pragma once
// Steps the capture commands share: recording the image as a PNG artifact
// and the frame shown around what was captured.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kiv/base/result.hpp"
#include "kiv/cli_invoke/model.hpp"
#include "kiv/cli_invoke/overlay_presentation.hpp"
#include "kiv/driver_common/capture.hpp"
#include "kiv/tracing/artifact.hpp"

namespace kiv::cli_invoke::commands {

// Records the capture's image under `purpose` and waits for the receipt;
// nothing when the run records no artifacts. The stored image is the
// capture's result: an image that cannot be stored fails with
// "the capture image could not be stored: {store's text}".
kiv::base::Result<std::optional<kiv::tracing::ArtifactMetadata>, std::string> record_capture_png(
    std::string_view purpose, const kiv::driver_common::Capture& capture);
// The same for an image already encoded as PNG.
kiv::base::Result<std::optional<kiv::tracing::ArtifactMetadata>, std::string> record_capture_encoded_png(
    std::string_view purpose, std::vector<std::uint8_t> png);

// Shows a capture frame around `rect` (label hidden) for the capture hold.
// Fails only with the invalid overlay switch message.
kiv::base::Result<OverlayStatus, std::string> show_capture_frame(const InvokeCommandInput& input,
                                                                 const kiv::driver_common::Rect& rect,
                                                                 std::string label,
                                                                 const kiv::driver_overlay::OverlayShow& show);

}  // namespace kiv::cli_invoke::commands
