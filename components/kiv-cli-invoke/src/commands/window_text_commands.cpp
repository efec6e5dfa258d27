#include <utility>

#include "commands/command_bodies.hpp"
#include "commands/report_texts.hpp"
#include "kiv/cli_invoke/args/window_args.hpp"
#include "kiv/cli_invoke/commands/ocr.hpp"
#include "kiv/cli_invoke/commands/window.hpp"
#include "kiv/cli_invoke/handler_arguments.hpp"
#include "kiv/cli_invoke/overlay_presentation.hpp"

namespace kiv::cli_invoke::commands {

namespace {

constexpr const char* kSourcePurpose = "kiv.driver.window_ocr_source";

struct TextQuery {
  std::string query;
  std::optional<std::string> title;
};

template <typename Args>
kiv::base::Result<TextQuery, InvokeFailure> take_text_query(InvokeCommandInput& input) {
  auto args = take_handler_args<Args>(input);
  if (!args) return kiv::base::err(std::move(args).error());
  return TextQuery{std::move(args->query), std::move(args->title)};
}

}  // namespace

kiv::base::Result<window::WindowTextRecognition, std::string> recognize_window_text_with_session(
    const kiv::driver_common::WindowSelector& selector, std::string_view query, bool wait,
    const kiv::driver_macos::WindowApi& windows, const kiv::driver_macos::VisionApi& vision,
    const TextWaitClock& clock) {
  auto resolved = windows.resolve(selector);
  if (!resolved) return kiv::base::err(resolved.error().to_string());
  const TextAttemptRun attempt = [&]() -> kiv::base::Result<TextAttempt, std::string> {
    auto captured = windows.capture(*resolved);
    if (!captured) return kiv::base::err(captured.error().to_string());
    auto matches = vision.find_text_in_capture(*captured, query, kiv::driver_macos::VisionApi::whole_image());
    if (!matches) return kiv::base::err(matches.error().to_string());
    return TextAttempt{std::move(*matches), std::move(*captured)};
  };
  auto found = search_for_text("window.waitForText", query, wait, attempt, clock);
  if (!found) return kiv::base::err(std::move(found).error());
  record_text_source(kSourcePurpose, found->capture);
  return window::WindowTextRecognition{std::move(*resolved), std::move(found->matches)};
}

InvokeOutcome find_window_text_body(InvokeCommandInput input, bool wait, const kiv::driver_macos::WindowApi& windows,
                                    const kiv::driver_macos::VisionApi& vision,
                                    const kiv::driver_overlay::OverlayShow& show, const TextWaitClock& clock) {
  auto args = wait ? take_text_query<WaitForWindowTextArgs>(input) : take_text_query<FindWindowTextArgs>(input);
  if (!args) return kiv::base::err(std::move(args).error());
  if (input.dry_run) return InvokeCommandOutput{};
  // Read before anything is captured or waited for: the switch is known now.
  if (auto overlay_switch = input.overlay_enabled(); !overlay_switch) {
    return kiv::base::err(command_failed(std::move(overlay_switch).error()));
  }
  auto selector = window::window_selector(input, args->title);
  if (!selector) return kiv::base::err(command_failed(std::move(selector).error()));
  auto recognition = recognize_window_text_with_session(*selector, args->query, wait, windows, vision, clock);
  if (!recognition) return kiv::base::err(command_failed(std::move(recognition).error()));
  auto status = show_overlay(input, window::window_text_overlay(recognition->matches.matches, std::nullopt),
                             kiv::driver_overlay::presentation_options(kiv::driver_overlay::kTextMatchOverlayHold),
                             show);
  if (!status) return kiv::base::err(command_failed(std::move(status).error()));
  return window::window_text_matches_output(*recognition, *status);
}

namespace window {

void to_json(kiv::base::Json& out, const WindowTextRecognition& recognition) {
  out = kiv::base::Json::object();
  out["window"] = recognition.window;
  out["matches"] = recognition.matches;
}

kiv::base::Result<InvokeCommandOutput, InvokeFailure> window_text_matches_output_base(
    const WindowTextRecognition& recognition) {
  auto output = InvokeCommandOutput::from_result(recognition);
  if (!output) return kiv::base::err(command_failed(std::move(output).error()));
  InvokeReport report = ocr::match_report(recognition.matches.matches);
  std::vector<InvokeReportField> window_fields = window_report_fields(recognition.window);
  report.fields.insert(report.fields.end(), std::make_move_iterator(window_fields.begin()),
                       std::make_move_iterator(window_fields.end()));
  output->report = std::move(report);
  return std::move(*output);
}

kiv::base::Result<InvokeCommandOutput, InvokeFailure> window_text_matches_output(
    const WindowTextRecognition& recognition, const kiv::driver_overlay::OverlayStatus& status) {
  auto output = window_text_matches_output_base(recognition);
  if (!output) return output;
  output->report->fields.push_back(overlay_report_field(status));
  return output;
}

kiv::base::Result<InvokeCommandOutput, InvokeFailure> recorded_window_text_matches_output(
    const WindowTextRecognition& recognition, const kiv::driver_common::Capture& capture) {
  record_text_source(kSourcePurpose, capture);
  return window_text_matches_output_base(recognition);
}

InvokeTask find_window_text(InvokeCommandInput input) {
  return InvokeTask::deferred([input = std::move(input)]() mutable {
    return find_window_text_body(std::move(input), false, kiv::driver_macos::WindowApi{}, kiv::driver_macos::VisionApi{},
                                 kiv::driver_overlay::facade_show(), TextWaitClock::system());
  });
}

InvokeTask wait_for_window_text(InvokeCommandInput input) {
  return InvokeTask::deferred([input = std::move(input)]() mutable {
    return find_window_text_body(std::move(input), true, kiv::driver_macos::WindowApi{}, kiv::driver_macos::VisionApi{},
                                 kiv::driver_overlay::facade_show(), TextWaitClock::system());
  });
}

}  // namespace window
}  // namespace kiv::cli_invoke::commands
