#include <utility>

#include "commands/command_bodies.hpp"
#include "commands/report_texts.hpp"
#include "kiv/cli_invoke/args/screen_args.hpp"
#include "kiv/cli_invoke/commands/ocr.hpp"
#include "kiv/cli_invoke/commands/screen.hpp"
#include "kiv/cli_invoke/handler_arguments.hpp"
#include "kiv/driver_macos/display_api.hpp"

namespace kiv::cli_invoke::commands {

namespace {

constexpr const char* kSourcePurpose = "kiv.driver.screen_ocr_source";

}  // namespace

ScreenTextBackends ScreenTextBackends::system() {
  return ScreenTextBackends{[] { return kiv::driver_macos::DisplayApi{}.capture(kiv::driver_common::CaptureOptions{}); },
                            kiv::driver_macos::VisionApi{}, TextWaitClock::system()};
}

kiv::base::Result<kiv::driver_common::OcrMatches, std::string> recognize_screen_text(
    std::string_view query, bool wait, const ScreenTextBackends& backends) {
  const TextAttemptRun attempt = [&]() -> kiv::base::Result<TextAttempt, std::string> {
    auto captured = backends.capture_display();
    if (!captured) return kiv::base::err(captured.error().to_string());
    auto matches = backends.vision.find_text_in_capture(captured->capture, query,
                                                        kiv::driver_macos::VisionApi::whole_image());
    if (!matches) return kiv::base::err(matches.error().to_string());
    return TextAttempt{std::move(*matches), std::move(captured->capture)};
  };
  auto found = search_for_text("screen.waitForText", query, wait, attempt, backends.clock);
  if (!found) return kiv::base::err(std::move(found).error());
  record_text_source(kSourcePurpose, found->capture);
  return std::move(found->matches);
}

InvokeOutcome find_screen_text_body(InvokeCommandInput input, bool wait, const ScreenTextBackends& backends) {
  std::string query;
  if (wait) {
    auto args = take_handler_args<WaitForScreenTextArgs>(input);
    if (!args) return kiv::base::err(std::move(args).error());
    query = std::move(args->query);
  } else {
    auto args = take_handler_args<FindScreenTextArgs>(input);
    if (!args) return kiv::base::err(std::move(args).error());
    query = std::move(args->query);
  }
  if (input.target) {
    return kiv::base::err(command_failed(input.command_id + " cannot use --target until typed app activation is available"));
  }
  if (input.dry_run) return InvokeCommandOutput{};
  auto matches = recognize_screen_text(query, wait, backends);
  if (!matches) return kiv::base::err(command_failed(std::move(matches).error()));
  auto output = screen::screen_text_matches_output(*matches);
  if (!output) return kiv::base::err(command_failed(std::move(output).error()));
  return std::move(*output);
}

namespace screen {

kiv::base::Result<InvokeCommandOutput, std::string> screen_text_matches_output(
    const kiv::driver_common::OcrMatches& matches) {
  auto output = InvokeCommandOutput::from_result(matches);
  if (!output) return output;
  output->report = ocr::match_report(matches.matches);
  return output;
}

kiv::base::Result<InvokeCommandOutput, std::string> recorded_screen_text_matches_output(
    const kiv::driver_common::OcrMatches& matches, const kiv::driver_common::Capture& source) {
  record_text_source(kSourcePurpose, source);
  return screen_text_matches_output(matches);
}

InvokeTask find_screen_text(InvokeCommandInput input) {
  return InvokeTask::deferred([input = std::move(input)]() mutable {
    return find_screen_text_body(std::move(input), false, ScreenTextBackends::system());
  });
}

InvokeTask wait_for_screen_text(InvokeCommandInput input) {
  return InvokeTask::deferred([input = std::move(input)]() mutable {
    return find_screen_text_body(std::move(input), true, ScreenTextBackends::system());
  });
}

}  // namespace screen
}  // namespace kiv::cli_invoke::commands
