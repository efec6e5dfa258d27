#pragma once
// window.list, window.capture, window.findText and window.waitForText, and
// what every window command shares: the selector built from the target and
// --title, and the fields that describe a window.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "kiv/base/json.hpp"
#include "kiv/base/result.hpp"
#include "kiv/cli_common/table.hpp"
#include "kiv/cli_invoke/model.hpp"
#include "kiv/cli_invoke/args/window_args.hpp"
#include "kiv/cli_invoke/output.hpp"
#include "kiv/driver_common/capture.hpp"
#include "kiv/driver_common/delivery.hpp"
#include "kiv/driver_common/input.hpp"
#include "kiv/driver_common/selector.hpp"
#include "kiv/driver_common/vision/ocr.hpp"
#include "kiv/driver_common/window.hpp"
#include "kiv/driver_overlay/presentation.hpp"
#include "kiv/driver_overlay_common/overlay.hpp"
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

// The result of window.findText and window.waitForText:
// {"matches":{"matches":[…]},"window":…}.
struct WindowTextRecognition {
  kiv::driver_common::Window window;
  kiv::driver_common::OcrMatches matches;
};
void to_json(kiv::base::Json& out, const WindowTextRecognition& recognition);

// One outline per match (label hidden, padding 8, stroke 3, radius 8), teal,
// the selected one green; with a selection among the matches, a click
// target at its centre ("kiv · click", "text click delivered") after them.
kiv::driver_overlay_common::Overlay window_text_overlay(const std::vector<kiv::driver_common::OcrMatch>& matches,
                                                        std::optional<std::size_t> selection);

// The result; the match report with the window's fields after "Result";
// no artifacts.
kiv::base::Result<InvokeCommandOutput, InvokeFailure> window_text_matches_output_base(
    const WindowTextRecognition& recognition);
// The same with the "Overlay" field last.
kiv::base::Result<InvokeCommandOutput, InvokeFailure> window_text_matches_output(
    const WindowTextRecognition& recognition, const kiv::driver_overlay::OverlayStatus& status);
// Records `capture` as the "kiv.driver.window_ocr_source" PNG without
// waiting, then the base output.
kiv::base::Result<InvokeCommandOutput, InvokeFailure> recorded_window_text_matches_output(
    const WindowTextRecognition& recognition, const kiv::driver_common::Capture& capture);

InvokeTask list_windows(InvokeCommandInput input);
InvokeTask capture_window(InvokeCommandInput input);
InvokeTask find_window_text(InvokeCommandInput input);
InvokeTask wait_for_window_text(InvokeCommandInput input);

// The result of window.clickText.
struct WindowTextClick {
  kiv::driver_common::Window window;
  kiv::driver_common::OcrMatches matches;
  std::uint64_t selected_index = 0;
  kiv::driver_common::WindowPoint point;  // relative to the window's frame
  kiv::driver_common::ClickOptions options;
  kiv::driver_common::InputActionResult action;
};
void to_json(kiv::base::Json& out, const WindowTextClick& click);

// The match at `index`; "window.clickText did not find text {query}" when
// there is none, the out-of-range message when `index` is too large.
kiv::base::Result<kiv::driver_common::OcrMatch, std::string> selected_window_text_match(
    const std::vector<kiv::driver_common::OcrMatch>& matches, std::string_view query, std::uint64_t index);

// The click settings of window.clickText (pid_targeted for three or more
// clicks, whose compatible form delivers at most two).
kiv::driver_common::ClickOptions window_click_settings(const ClickWindowTextArgs& args);

// Match report, window fields, input action rows, Input policy, Click
// count, Click interval (double and repeated clicks), Window point.
kiv::base::Result<InvokeCommandOutput, InvokeFailure> window_text_click_output_base(const WindowTextClick& click);
// Records the searched image and the input action result first.
kiv::base::Result<InvokeCommandOutput, InvokeFailure> recorded_window_text_click_output(
    const WindowTextClick& click, const kiv::driver_common::Capture& capture);

InvokeTask click_window_text(InvokeCommandInput input);

}  // namespace kiv::cli_invoke::commands::window
