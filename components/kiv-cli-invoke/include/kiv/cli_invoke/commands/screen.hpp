#pragma once
// screen.captureRegion: one display-contained rectangle of the desktop,
// recorded as a PNG, with its coordinate contract.

#include <optional>
#include <string>

#include "kiv/base/result.hpp"
#include "kiv/cli_invoke/model.hpp"
#include "kiv/cli_invoke/output.hpp"
#include "kiv/driver_common/capture.hpp"
#include "kiv/tracing/artifact.hpp"

namespace kiv::cli_invoke::commands::screen {

// The region's DisplayCaptureResult; "Display" (the display's id) and
// "Pixel size"; the receipt as the artifact when present.
kiv::base::Result<InvokeCommandOutput, std::string> region_capture_output(
    const kiv::driver_common::RegionCapture& region, std::optional<kiv::tracing::ArtifactMetadata> receipt);

InvokeTask capture_region(InvokeCommandInput input);

}  // namespace kiv::cli_invoke::commands::screen
