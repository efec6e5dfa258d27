// screen.clickText and window.clickText: find a text once and click the
// centre of the chosen match.

#include <cmath>
#include <cstdio>
#include <utility>

#include "commands/command_bodies.hpp"
#include "commands/report_texts.hpp"
#include "commands/text_search.hpp"
#include "kiv/base/quote.hpp"
#include "kiv/base/whitespace.hpp"
#include "kiv/cli_invoke/args/screen_args.hpp"
#include "kiv/cli_invoke/args/window_args.hpp"
#include "kiv/cli_invoke/artifact.hpp"
#include "kiv/cli_invoke/commands/input.hpp"
#include "kiv/cli_invoke/commands/ocr.hpp"
#include "kiv/cli_invoke/commands/screen.hpp"
#include "kiv/cli_invoke/commands/window.hpp"
#include "kiv/cli_invoke/handler_arguments.hpp"
#include "kiv/cli_invoke/overlay_presentation.hpp"

namespace kiv::cli_invoke::commands {

using kiv::driver_common::Capture;
using kiv::driver_common::OcrMatch;
using kiv::driver_common::OcrMatches;
using kiv::driver_common::Point;

namespace {

constexpr const char* kScreenSourcePurpose = "kiv.driver.screen_ocr_source";
constexpr const char* kWindowSourcePurpose = "kiv.driver.window_ocr_source";
constexpr kiv::base::Duration kClickOverlayHold = kiv::base::Duration::from_millis(240);
constexpr kiv::base::Duration kClickOverlayMotion = kiv::base::Duration::from_millis(120);

Point centre_of(const OcrMatch& match) {
  const kiv::driver_common::Rect& bounds = match.bounds;
  return {bounds.origin.x + bounds.size.width * 0.5, bounds.origin.y + bounds.size.height * 0.5};
}

// A whole number, ties to even, as the POINT cell writes it.
std::string whole(double value) {
  char text[320];
  std::snprintf(text, sizeof text, "%.0f", value);
  return text;
}

std::string point_text(const Point& point) { return whole(point.x) + "," + whole(point.y); }

void record_source(const char* purpose, const Capture& capture) { record_text_source(purpose, capture); }

std::uint64_t click_count_of(const kiv::driver_common::Click& click) {
  using kiv::driver_common::Click;
  if (std::holds_alternative<Click::Double>(click.kind)) return 2;
  if (const auto* repeated = std::get_if<Click::Repeated>(&click.kind)) return repeated->count;
  return 1;
}

std::optional<InvokeFailure> blank_query(std::string_view command, const std::string& query) {
  auto refused = ocr::blank_click_query(command, query);
  if (!refused) return std::nullopt;
  return command_failed(std::move(*refused));
}

std::optional<kiv::base::Duration> click_interval_of(const kiv::driver_common::Click& click) {
  using kiv::driver_common::Click;
  if (const auto* twice = std::get_if<Click::Double>(&click.kind)) return twice->interval;
  if (const auto* repeated = std::get_if<Click::Repeated>(&click.kind)) return repeated->interval;
  return std::nullopt;
}

}  // namespace

namespace ocr {

std::optional<std::string> blank_click_query(std::string_view command, std::string_view query) {
  if (!kiv::base::is_blank(query)) return std::nullopt;
  return std::string(command) + " requires a non-empty query";
}

}  // namespace ocr

// ---------------------------------------------------------------- screen

namespace screen {

void to_json(kiv::base::Json& out, const ScreenTextClick& click) {
  out = kiv::base::Json::object();
  out["matches"] = click.matches;
  out["point"] = click.point;
  out["action"] = click.action;
}

kiv::base::Result<InvokeCommandOutput, std::string> screen_text_click_output(const ScreenTextClick& click) {
  auto output = InvokeCommandOutput::from_result(click);
  if (!output) return output;
  InvokeReport report = ocr::match_report(click.matches.matches, 0);
  for (InvokeReportField& field : input::input_action_report_fields(click.action)) {
    report.fields.push_back(std::move(field));
  }
  report.fields.push_back(InvokeReportField::make("Click point", point_text(click.point)));
  output->report = std::move(report);
  return output;
}

kiv::base::Result<InvokeCommandOutput, std::string> recorded_screen_text_click_output(const ScreenTextClick& click,
                                                                                     const Capture& source) {
  record_source(kScreenSourcePurpose, source);
  return screen_text_click_output(click);
}

InvokeTask click_screen_text(InvokeCommandInput input) {
  return InvokeTask::deferred([input = std::move(input)]() mutable {
    return click_screen_text_body(std::move(input), ScreenTextClickBackends::system());
  });
}

}  // namespace screen

ScreenTextClickBackends ScreenTextClickBackends::system() {
  return ScreenTextClickBackends{
      [] { return kiv::driver_macos::DisplayApi{}.capture(kiv::driver_common::CaptureOptions{}); },
      kiv::driver_macos::VisionApi{}, kiv::driver_macos::InputApi{}};
}

InvokeOutcome click_screen_text_body(InvokeCommandInput input, const ScreenTextClickBackends& backends) {
  auto args = take_handler_args<ClickScreenTextArgs>(input);
  if (!args) return kiv::base::err(std::move(args).error());
  if (input.target) {
    return kiv::base::err(command_failed("screen.clickText cannot use --target until typed app activation is available"));
  }
  if (auto refused = blank_query("screen.clickText", args->query)) return kiv::base::err(std::move(*refused));
  if (input.dry_run) return input::validation_only_output();
  auto captured = backends.capture_display();
  if (!captured) return kiv::base::err(command_failed(captured.error().to_string()));
  const Capture& capture = captured->capture;
  auto matches = backends.vision.find_text_in_capture(capture, args->query, kiv::driver_macos::VisionApi::whole_image());
  if (!matches) return kiv::base::err(command_failed(matches.error().to_string()));
  if (matches->matches.empty()) {
    return kiv::base::err(command_failed("screen.clickText did not find text " + kiv::base::debug_quote(args->query)));
  }
  const Point point = centre_of(matches->matches.front());
  auto clicked = backends.pointer.click_at(kiv::driver_common::Click::single(), point.x, point.y);
  if (!clicked) return kiv::base::err(command_failed(clicked.error().to_string()));
  input::emit_input_action_result(*clicked);
  record_source(kScreenSourcePurpose, capture);
  auto output = screen::screen_text_click_output({std::move(*matches), point, std::move(*clicked)});
  if (!output) return kiv::base::err(command_failed(std::move(output).error()));
  return std::move(*output);
}

// ---------------------------------------------------------------- window

namespace window {

void to_json(kiv::base::Json& out, const WindowTextClick& click) {
  out = kiv::base::Json::object();
  out["window"] = click.window;
  out["matches"] = click.matches;
  out["selected_index"] = click.selected_index;
  out["point"] = click.point;
  out["options"] = click.options;
  out["action"] = click.action;
}

kiv::base::Result<OcrMatch, std::string> selected_window_text_match(const std::vector<OcrMatch>& matches,
                                                                    std::string_view query, std::uint64_t index) {
  if (matches.empty()) return kiv::base::err("window.clickText did not find text " + kiv::base::debug_quote(query));
  if (index >= matches.size()) {
    return kiv::base::err("window.clickText --index " + std::to_string(index) + " is out of range for " +
                          std::to_string(matches.size()) + " text match(es)");
  }
  return matches[index];
}

kiv::driver_common::ClickOptions window_click_settings(const ClickWindowTextArgs& args) {
  std::optional<InputPolicyArg> policy;
  if (args.input_policy) {
    switch (*args.input_policy) {
      case WindowClickPolicyArg::BackgroundOnly: policy = InputPolicyArg::BackgroundOnly; break;
      case WindowClickPolicyArg::BackgroundPreferred: policy = InputPolicyArg::BackgroundPreferred; break;
      case WindowClickPolicyArg::ForegroundPreferred: policy = InputPolicyArg::ForegroundPreferred; break;
    }
  }
  return input::click_options(policy, args.click_count, args.click_interval_ms);
}

kiv::base::Result<InvokeCommandOutput, InvokeFailure> window_text_click_output_base(const WindowTextClick& click) {
  auto output = InvokeCommandOutput::from_result(click);
  if (!output) return kiv::base::err(command_failed(std::move(output).error()));
  InvokeReport report = ocr::match_report(click.matches.matches, static_cast<std::size_t>(click.selected_index));
  auto append = [&](std::vector<InvokeReportField> fields) {
    for (InvokeReportField& field : fields) report.fields.push_back(std::move(field));
  };
  append(window_report_fields(click.window));
  append(input::input_action_report_fields(click.action));
  report.fields.push_back(
      InvokeReportField::make("Input policy", std::string(kiv::driver_common::policy_name(click.options.policy))));
  report.fields.push_back(InvokeReportField::make("Click count", std::to_string(click_count_of(click.options.click))));
  if (auto interval = click_interval_of(click.options.click)) {
    report.fields.push_back(
        InvokeReportField::make("Click interval", std::to_string(interval->saturating_millis()) + " ms"));
  }
  report.fields.push_back(InvokeReportField::make("Window point", point_text(click.point.point)));
  output->report = std::move(report);
  return std::move(*output);
}

kiv::base::Result<InvokeCommandOutput, InvokeFailure> recorded_window_text_click_output(const WindowTextClick& click,
                                                                                       const Capture& capture) {
  record_source(kWindowSourcePurpose, capture);
  input::emit_input_action_result(click.action);
  return window_text_click_output_base(click);
}

InvokeTask click_window_text(InvokeCommandInput input) {
  return InvokeTask::deferred([input = std::move(input)]() mutable {
    kiv::driver_macos::WindowApi windows;
    return click_window_text_body(std::move(input), windows, kiv::driver_macos::VisionApi{},
                                  kiv::driver_overlay::facade_show());
  });
}

}  // namespace window

kiv::base::Result<window::WindowTextClick, std::string> click_recognized_window_text_with_session(
    const kiv::driver_common::WindowSelector& selector, std::string_view query, std::uint64_t index,
    const kiv::driver_common::ClickOptions& settings, kiv::driver_macos::WindowApi& windows,
    const kiv::driver_macos::VisionApi& vision) {
  auto resolved = windows.resolve(selector);
  if (!resolved) return kiv::base::err(resolved.error().to_string());
  auto captured = windows.capture(*resolved);
  if (!captured) return kiv::base::err(captured.error().to_string());
  auto matches = vision.find_text_in_capture(*captured, query, kiv::driver_macos::VisionApi::whole_image());
  if (!matches) return kiv::base::err(matches.error().to_string());
  auto selected = window::selected_window_text_match(matches->matches, query, index);
  if (!selected) return kiv::base::err(std::move(selected).error());
  const Point centre = centre_of(*selected);
  const Point local{centre.x - resolved->frame.origin.x, centre.y - resolved->frame.origin.y};
  kiv::driver_common::WindowInput& input = windows;
  auto clicked = input.click(*resolved, settings, local.x, local.y);
  if (!clicked) return kiv::base::err(clicked.error().to_string());
  record_source(kWindowSourcePurpose, *captured);
  return window::WindowTextClick{std::move(*resolved), std::move(*matches), index, {local}, settings,
                                 std::move(*clicked)};
}

InvokeOutcome click_window_text_body(InvokeCommandInput input, kiv::driver_macos::WindowApi& windows,
                                     const kiv::driver_macos::VisionApi& vision,
                                     const kiv::driver_overlay::OverlayShow& show) {
  auto args = take_handler_args<ClickWindowTextArgs>(input);
  if (!args) return kiv::base::err(std::move(args).error());
  const auto settings = window::window_click_settings(*args);
  if (args->click_count && *args->click_count >= 2 && args->click_interval_ms &&
      *args->click_interval_ms > input::kMaxClickIntervalMs) {
    return kiv::base::err(command_failed("window.clickText --click-interval-ms must not exceed 60000"));
  }
  if (auto refused = blank_query("window.clickText", args->query)) return kiv::base::err(std::move(*refused));
  if (input.dry_run) return input::validation_only_output();
  // Read before anything is clicked, so a bad switch never follows a click.
  if (auto overlay = input.overlay_enabled(); !overlay) {
    return kiv::base::err(command_failed(std::move(overlay).error()));
  }
  auto selector = window::window_selector(input, args->title);
  if (!selector) return kiv::base::err(command_failed(std::move(selector).error()));
  auto click = click_recognized_window_text_with_session(*selector, args->query, args->index, settings, windows, vision);
  if (!click) return kiv::base::err(command_failed(std::move(click).error()));

  kiv::driver_overlay_common::ShowOptions options;
  options.motion.duration = kClickOverlayMotion;
  options.lifecycle.removal = kiv::driver_overlay_common::AutoRemoveAfter{kClickOverlayHold};
  auto status = show_overlay(input, window::window_text_overlay(click->matches.matches,
                                                                static_cast<std::size_t>(click->selected_index)),
                             options, show);
  if (!status) return kiv::base::err(command_failed(std::move(status).error()));
  auto output = window::window_text_click_output_base(*click);
  if (!output) return output;
  output->report->fields.push_back(overlay_report_field(*status));
  return output;
}

}  // namespace kiv::cli_invoke::commands
