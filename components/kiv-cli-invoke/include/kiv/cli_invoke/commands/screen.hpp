#pragma once
// screen.captureRegion: one display-contained rectangle of the desktop,
// recorded as a PNG, with its coordinate contract; screen.findText and
// screen.waitForText: the places where a text shows on the primary display.

#include <optional>
#include <string>

#include "kiv/base/result.hpp"
#include "kiv/cli_invoke/model.hpp"
#include "kiv/cli_invoke/output.hpp"
#include "kiv/driver_common/capture.hpp"
#include "kiv/driver_common/delivery.hpp"
#include "kiv/driver_common/geometry.hpp"
#include "kiv/driver_common/vision/ocr.hpp"
#include "kiv/tracing/artifact.hpp"

namespace kiv::cli_invoke::commands::screen {

// The region's DisplayCaptureResult; "Display" (the display's id) and
// "Pixel size"; the receipt as the artifact when present.
kiv::base::Result<InvokeCommandOutput, std::string> region_capture_output(
    const kiv::driver_common::RegionCapture& region, std::optional<kiv::tracing::ArtifactMetadata> receipt);

InvokeTask capture_region(InvokeCommandInput input);

// The OcrMatches as the result and the match report; no artifacts.
kiv::base::Result<InvokeCommandOutput, std::string> screen_text_matches_output(
    const kiv::driver_common::OcrMatches& matches);
// Records `source` as the "kiv.driver.screen_ocr_source" PNG without
// waiting, then the same output.
kiv::base::Result<InvokeCommandOutput, std::string> recorded_screen_text_matches_output(
    const kiv::driver_common::OcrMatches& matches, const kiv::driver_common::Capture& source);

InvokeTask find_screen_text(InvokeCommandInput input);
InvokeTask wait_for_screen_text(InvokeCommandInput input);

// The result of screen.clickText: every match, the clicked point (logical
// screen points) and the delivery evidence.
struct ScreenTextClick {
  kiv::driver_common::OcrMatches matches;
  kiv::driver_common::Point point;
  kiv::driver_common::InputActionResult action;
};
void to_json(kiv::base::Json& out, const ScreenTextClick& click);

// The match report with row 0 selected, the input action rows, then
// "Click point" in whole numbers.
kiv::base::Result<InvokeCommandOutput, std::string> screen_text_click_output(const ScreenTextClick& click);
// Records `source` as "kiv.driver.screen_ocr_source" first.
kiv::base::Result<InvokeCommandOutput, std::string> recorded_screen_text_click_output(
    const ScreenTextClick& click, const kiv::driver_common::Capture& source);

InvokeTask click_screen_text(InvokeCommandInput input);

}  // namespace kiv::cli_invoke::commands::screen
