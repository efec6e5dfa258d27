#pragma once
// window.list and window.capture, and what every window command shares: the
// selector built from the target and --title, and the fields that describe
// a window.

#include <optional>
#include <string>
#include <vector>

#include "kiv/base/json.hpp"
#include "kiv/base/result.hpp"
#include "kiv/cli_common/table.hpp"
#include "kiv/cli_invoke/model.hpp"
#include "kiv/cli_invoke/output.hpp"
#include "kiv/driver_common/capture.hpp"
#include "kiv/driver_common/selector.hpp"
#include "kiv/driver_common/window.hpp"
#include "kiv/tracing/artifact.hpp"

namespace kiv::cli_invoke::commands::window {

// REF, APP, TITLE, FRAME; the wide table adds BUNDLE, PID, FLAGS.
struct WindowRow {
  std::string reference;
  std::string app;
  std::string title;
  std::string frame;
  std::string bundle;
  std::string pid;
  std::string flags;  // "main,visible", "main,hidden", "visible" or "hidden"

  static WindowRow from(const kiv::driver_common::Window& window);
  static std::vector<kiv::cli_common::Column> columns(const kiv::cli_common::TableOptions& options);
  static std::vector<std::string> cells(const WindowRow& row, const kiv::cli_common::TableOptions& options);
};

// A resolved window and its capture.
struct WindowCapture {
  kiv::driver_common::Window window;
  kiv::driver_common::Capture capture;
};

// The result of window.capture: {"window":…,"capture":…}.
struct WindowCaptureResult {
  const kiv::driver_common::Window& window;
  const kiv::driver_common::Capture& capture;
};
void to_json(kiv::base::Json& out, const WindowCaptureResult& result);

// The application target (as an exact bundle id) and a non-blank title (as
// a substring), main visible window wanted. Fails with the target's message.
kiv::base::Result<kiv::driver_common::WindowSelector, std::string> window_selector(
    const InvokeCommandInput& input, const std::optional<std::string>& title);

// Window ID, Window frame, then Window title, Application and Bundle ID when
// present.
std::vector<InvokeReportField> window_report_fields(const kiv::driver_common::Window& window);

// "Result" = "{n} window(s)" and the window table, compact and wide.
InvokeReport window_list_report(const std::vector<kiv::driver_common::Window>& windows);
kiv::base::Result<InvokeCommandOutput, InvokeFailure> list_windows_output(
    const std::vector<kiv::driver_common::Window>& windows);

// The WindowCaptureResult; the window's fields and "Pixel size"; the PNG's
// metadata when present.
kiv::base::Result<InvokeCommandOutput, InvokeFailure> window_capture_output_with_artifact(
    const WindowCapture& capture, std::optional<kiv::tracing::ArtifactMetadata> artifact);

InvokeTask list_windows(InvokeCommandInput input);
InvokeTask capture_window(InvokeCommandInput input);

}  // namespace kiv::cli_invoke::commands::window
