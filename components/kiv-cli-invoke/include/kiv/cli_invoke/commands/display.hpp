#pragma once
// display.list and display.capture: the displays with their coordinate
// contract, and the primary display captured and recorded as a PNG.

#include <optional>
#include <string>
#include <vector>

#include "kiv/base/result.hpp"
#include "kiv/cli_common/table.hpp"
#include "kiv/cli_invoke/model.hpp"
#include "kiv/cli_invoke/output.hpp"
#include "kiv/driver_common/capture.hpp"
#include "kiv/driver_common/display.hpp"
#include "kiv/driver_macos/display_api.hpp"
#include "kiv/tracing/artifact.hpp"

namespace kiv::cli_invoke::commands::display {

// The display's name, else "display {id}".
std::string display_label(const kiv::driver_common::Display& display);

// REF, ROLE, NAME, FRAME, SCALE; the wide table adds KIND.
struct DisplayRow {
  std::string reference;
  std::string role;  // "primary" or "secondary"
  std::string name;
  std::string frame;
  double scale_factor = 1.0;
  std::string kind;  // "built-in", "external" or "unknown"

  static DisplayRow from(const kiv::driver_common::Display& display);
  static std::vector<kiv::cli_common::Column> columns(const kiv::cli_common::TableOptions& options);
  static std::vector<std::string> cells(const DisplayRow& row, const kiv::cli_common::TableOptions& options);
};

// "Result" = "{n} display(s)" and the display table, without and with KIND.
InvokeReport display_list_report(const std::vector<kiv::driver_common::Display>& displays);
kiv::base::Result<InvokeCommandOutput, std::string> list_displays_output(
    const kiv::driver_common::ObservedDisplays& observed);

// The capture's result, its report fields and the PNG's metadata when one
// was recorded.
kiv::base::Result<InvokeCommandOutput, std::string> display_capture_output(
    const kiv::driver_common::DisplayCapture& capture, std::optional<kiv::tracing::ArtifactMetadata> artifact);

struct RecordedDisplayCapture {
  kiv::driver_common::DisplayCapture capture;
  std::optional<kiv::tracing::ArtifactMetadata> artifact;
};

// Captures the primary display and records it as "kiv.driver.display_capture".
kiv::base::Result<RecordedDisplayCapture, std::string> capture_primary_display_recorded_with_session(
    const kiv::driver_macos::DisplayApi& displays);

InvokeTask list_displays(InvokeCommandInput input);
InvokeTask capture_display(InvokeCommandInput input);

}  // namespace kiv::cli_invoke::commands::display
