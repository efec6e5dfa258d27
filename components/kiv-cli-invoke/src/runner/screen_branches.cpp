#include <optional>

#include "branches.hpp"
#include "commands/capture_steps.hpp"
#include "kiv/base/parse_int.hpp"
#include "kiv/base/quote.hpp"
#include "kiv/cli_invoke/commands/display.hpp"
#include "kiv/cli_invoke/commands/ocr.hpp"
#include "kiv/cli_invoke/commands/screen.hpp"
#include "kiv/cli_invoke/commands/window.hpp"
#include "kiv/cli_invoke/runner/readers.hpp"
#include "kiv/cli_invoke/runner/wait.hpp"

namespace kiv::cli_invoke::runner {

namespace {

namespace dc = kiv::driver_common;
using kiv::base::err;
using kiv::network::RoutedDisplayText;
using kiv::network::RoutedRunner;
using kiv::network::RoutedWindowText;

template <typename Failure>
InvokeOutcome built(kiv::base::Result<InvokeCommandOutput, Failure> output) {
  if (!output) {
    if constexpr (std::is_same_v<Failure, std::string>) {
      return err(command_failed(std::move(output).error()));
    } else {
      return err(std::move(output).error());
    }
  }
  return std::move(output).value();
}

std::optional<std::string> argument(const InvokeCommandInput& input, std::string_view name) {
  auto found = input.args.find(std::string(name));
  if (found == input.args.end()) return std::nullopt;
  return found->second;
}

kiv::base::Result<std::string, std::string> query_of(const InvokeCommandInput& input) {
  auto query = argument(input, "query");
  if (!query) return err(input.command_id + " omitted its typed query argument");
  return *query;
}

// The query of a click by text, refused when blank before anything is read or clicked.
kiv::base::Result<std::string, std::string> click_query_of(const InvokeCommandInput& input) {
  auto query = query_of(input);
  if (!query) return query;
  if (auto refused = commands::ocr::blank_click_query(input.command_id, query.value())) return err(std::move(*refused));
  return query;
}

// The image is the result of a capture: one that cannot be stored fails
// the command, as in-process.
kiv::base::Result<std::optional<kiv::tracing::ArtifactMetadata>, std::string> stored(std::string_view purpose,
                                                                                   const dc::Capture& capture) {
  return commands::record_capture_png(purpose, capture);
}

InvokeOutcome list_displays(RoutedRunner& runner, InvokeCommandInput&) {
  auto observed = runner.list_displays();
  if (!observed) return err(command_failed(call_failed("DisplayService/ListDisplays", observed.error())));
  return built(commands::display::list_displays_output(observed.value()));
}

InvokeOutcome capture_display(RoutedRunner& runner, InvokeCommandInput&) {
  auto captured = runner.capture_display();
  if (!captured) return err(command_failed(call_failed("CaptureService/CaptureDisplay", captured.error())));
  auto receipt = stored("kiv.driver.display_capture", captured->capture);
  if (!receipt) return err(command_failed(std::move(receipt).error()));
  return built(commands::display::display_capture_output(captured.value(), receipt.value()));
}

InvokeOutcome capture_region(RoutedRunner& runner, InvokeCommandInput& input) {
  auto region = selected_screen_region(input);
  if (!region) return err(command_failed(std::move(region).error()));
  auto captured = runner.capture_region(region.value());
  if (!captured) return err(command_failed(call_failed("CaptureService/CaptureRegion", captured.error())));
  auto receipt = stored("kiv.driver.screen_region_capture", captured->capture);
  if (!receipt) return err(command_failed(std::move(receipt).error()));
  return built(commands::screen::region_capture_output(captured.value(), receipt.value()));
}

constexpr std::string_view kFindDisplayText = "TextRecognitionService/FindDisplayText";
constexpr std::string_view kFindWindowText = "TextRecognitionService/FindWindowText";

kiv::base::Result<RoutedDisplayText, std::string> find_display_text(RoutedRunner& runner, const std::string& query) {
  auto found = runner.find_display_text(query);
  if (!found) return err(call_failed(kFindDisplayText, found.error()));
  return std::move(found).value();
}

InvokeOutcome screen_text_found(const RoutedDisplayText& found) {
  return built(commands::screen::recorded_screen_text_matches_output(found.matches, found.capture));
}

InvokeOutcome find_screen_text(RoutedRunner& runner, InvokeCommandInput& input) {
  auto query = query_of(input);
  if (!query) return err(command_failed(std::move(query).error()));
  auto found = find_display_text(runner, query.value());
  if (!found) return err(command_failed(std::move(found).error()));
  return screen_text_found(found.value());
}

TextWait text_wait(const InvokeCommandInput& input, const std::string& query) {
  TextWait wait;
  wait.label = input.command_id;
  wait.query = query;
  wait.cancellation = input.cancellation;
  return wait;
}

InvokeOutcome wait_for_screen_text(RoutedRunner& runner, InvokeCommandInput& input) {
  auto query = query_of(input);
  if (!query) return err(command_failed(std::move(query).error()));
  auto found = wait_for_selected_text<RoutedDisplayText>(text_wait(input, query.value()),
                                                         [&] { return find_display_text(runner, query.value()); });
  if (!found) return err(command_failed(std::move(found).error()));
  return screen_text_found(found.value());
}

InvokeOutcome click_screen_text(RoutedRunner& runner, InvokeCommandInput& input) {
  auto query = click_query_of(input);
  if (!query) return err(command_failed(std::move(query).error()));
  auto found = find_display_text(runner, query.value());
  if (!found) return err(command_failed(std::move(found).error()));
  if (found->matches.matches.empty()) {
    return err(command_failed("screen.clickText did not find text " + kiv::base::debug_quote(query.value())));
  }
  const dc::Rect& bounds = found->matches.matches.front().bounds;
  const dc::ScreenPoint point{{bounds.origin.x + bounds.size.width * 0.5, bounds.origin.y + bounds.size.height * 0.5}};
  auto options = selected_click_options(input);
  if (!options) return err(command_failed(std::move(options).error()));
  auto clicked = runner.click_screen_point(point, options->click);
  if (!clicked) return err(command_failed(call_failed("InputService/ClickScreenPoint", clicked.error())));
  const commands::screen::ScreenTextClick click{found->matches, clicked->point.point, clicked->action};
  return built(commands::screen::recorded_screen_text_click_output(click, found->capture));
}

InvokeOutcome list_windows(RoutedRunner& runner, InvokeCommandInput&) {
  auto listed = runner.list_windows();
  if (!listed) return err(command_failed(call_failed("WindowService/ListWindows", listed.error())));
  return built(commands::window::list_windows_output(listed.value()));
}

InvokeOutcome capture_window(RoutedRunner& runner, InvokeCommandInput& input) {
  constexpr std::string_view rpcs = "WindowService/ResolveWindow or CaptureService/CaptureWindow";
  auto window = runner.resolve_window(selected_window_selector(input));
  if (!window) return err(command_failed(call_failed(rpcs, window.error())));
  auto captured = runner.capture_window(window.value());
  if (!captured) return err(command_failed(call_failed(rpcs, captured.error())));
  auto receipt = stored("kiv.driver.window_capture", captured->capture);
  if (!receipt) return err(command_failed(std::move(receipt).error()));
  return built(commands::window::window_capture_output_with_artifact(
      {as_found(captured->window, window.value()), captured->capture}, receipt.value()));
}

InvokeOutcome window_text_found(const RoutedWindowText& found, const dc::Window& resolved) {
  return built(commands::window::recorded_window_text_matches_output({as_found(found.window, resolved), found.matches},
                                                                     found.capture));
}

InvokeOutcome find_window_text(RoutedRunner& runner, InvokeCommandInput& input) {
  constexpr std::string_view rpcs = "WindowService/ResolveWindow or TextRecognitionService/FindWindowText";
  auto query = query_of(input);
  if (!query) return err(command_failed(std::move(query).error()));
  auto window = runner.resolve_window(selected_window_selector(input));
  if (!window) return err(command_failed(call_failed(rpcs, window.error())));
  auto found = runner.find_window_text(window.value(), query.value());
  if (!found) return err(command_failed(call_failed(rpcs, found.error())));
  return window_text_found(found.value(), window.value());
}

kiv::base::Result<dc::Window, std::string> resolved_window(RoutedRunner& runner, const InvokeCommandInput& input) {
  auto window = runner.resolve_window(selected_window_selector(input));
  if (!window) return err(call_failed("WindowService/ResolveWindow", window.error()));
  return std::move(window).value();
}

InvokeOutcome wait_for_window_text(RoutedRunner& runner, InvokeCommandInput& input) {
  auto query = query_of(input);
  if (!query) return err(command_failed(std::move(query).error()));
  auto window = resolved_window(runner, input);
  if (!window) return err(command_failed(std::move(window).error()));
  auto found = wait_for_selected_text<RoutedWindowText>(
      text_wait(input, query.value()), [&]() -> kiv::base::Result<RoutedWindowText, std::string> {
        auto polled = runner.find_window_text(window.value(), query.value());
        if (!polled) return err(call_failed(kFindWindowText, polled.error()));
        return std::move(polled).value();
      });
  if (!found) return err(command_failed(std::move(found).error()));
  return window_text_found(found.value(), window.value());
}

InvokeOutcome click_window_text(RoutedRunner& runner, InvokeCommandInput& input) {
  auto query = click_query_of(input);
  if (!query) return err(command_failed(std::move(query).error()));
  std::uint64_t index = 0;
  if (auto text = argument(input, "index")) {
    auto parsed = kiv::base::parse_u64(*text);
    if (!parsed) return err(command_failed("window.clickText has invalid --index: " + parsed.error()));
    index = parsed.value();
  }
  auto window = resolved_window(runner, input);
  if (!window) return err(command_failed(std::move(window).error()));
  auto found = runner.find_window_text(window.value(), query.value());
  if (!found) return err(command_failed(call_failed(kFindWindowText, found.error())));
  auto match = commands::window::selected_window_text_match(found->matches.matches, query.value(), index);
  if (!match) return err(command_failed(std::move(match).error()));
  auto point = matched_window_point(window.value(), match.value());
  if (!point) return err(command_failed(std::move(point).error()));
  auto options = selected_click_options(input);
  if (!options) return err(command_failed(std::move(options).error()));
  auto clicked = runner.click_window(window.value(), point.value(), options.value());
  if (!clicked) return err(command_failed(call_failed("InputService/ClickWindowPoint", clicked.error())));
  if (clicked->window.reference.id != window->reference.id) {
    return err(command_failed("ClickWindowPoint response changed the resolved WindowRef"));
  }
  const commands::window::WindowTextClick click{as_found(clicked->window, window.value()), found->matches, index,
                                                clicked->point,  options.value(),  clicked->action};
  return built(commands::window::recorded_window_text_click_output(click, found->capture));
}

}  // namespace

BranchTable screen_branches() {
  return {{"display.list", list_displays},
          {"display.capture", capture_display},
          {"screen.captureRegion", capture_region},
          {"screen.findText", find_screen_text},
          {"screen.waitForText", wait_for_screen_text},
          {"screen.clickText", click_screen_text},
          {"window.list", list_windows},
          {"window.capture", capture_window},
          {"window.findText", find_window_text},
          {"window.waitForText", wait_for_window_text},
          {"window.clickText", click_window_text}};
}

}  // namespace kiv::cli_invoke::runner
