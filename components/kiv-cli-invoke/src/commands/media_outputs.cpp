#include "commands/report_texts.hpp"
#include "kiv/cli_invoke/commands/media_control.hpp"
#include "kiv/driver_common/text.hpp"

namespace kiv::cli_invoke::commands::media_control {

namespace {

using kiv::media_macos::NowPlayingOutput;

bool shown(const std::optional<std::string>& text) { return text && !kiv::driver_common::is_blank(*text); }

std::string title_of(const NowPlayingOutput& output) {
  return shown(output.title) ? *output.title : std::string("(unknown title)");
}

}  // namespace

kiv::base::Result<kiv::media_macos::MediaControlOutcome, std::string> control_media(
    kiv::platform::MediaPlayers& players, kiv::media_macos::MediaCommand command) {
  auto outcome = kiv::media_macos::control(players, command);
  if (!outcome) return kiv::base::err(outcome.error().to_string());
  return std::move(*outcome);
}

InvokeReport now_playing_report(const NowPlayingOutput& output) {
  InvokeReport report;
  if (!output.present) {
    report.fields.push_back(InvokeReportField::make("State", "nothing playing"));
    return report;
  }
  report.fields.push_back(InvokeReportField::make("State", output.is_playing ? "playing" : "paused"));
  report.fields.push_back(InvokeReportField::make("Title", title_of(output)));
  if (shown(output.artist)) report.fields.push_back(InvokeReportField::make("Artist", *output.artist));
  if (shown(output.album)) report.fields.push_back(InvokeReportField::make("Album", *output.album));
  if (shown(output.source_bundle_id)) {
    report.fields.push_back(InvokeReportField::make("Source", *output.source_bundle_id));
  }
  if (output.elapsed_seconds) {
    report.fields.push_back(InvokeReportField::make("Elapsed", three_decimals(*output.elapsed_seconds) + " s"));
  }
  if (output.duration_seconds) {
    report.fields.push_back(InvokeReportField::make("Duration", three_decimals(*output.duration_seconds) + " s"));
  }
  return report;
}

std::string now_playing_summary(const NowPlayingOutput& output) {
  if (!output.present) return "nothing playing";
  std::string out = std::string(output.is_playing ? "playing" : "paused") + ": " + title_of(output);
  if (shown(output.artist)) out += " \u2014 " + *output.artist;
  if (shown(output.source_bundle_id)) out += " (" + *output.source_bundle_id + ")";
  return out;
}

kiv::base::Result<InvokeCommandOutput, std::string> now_playing_state_output(
    const kiv::media_macos::NowPlayingState& state) {
  const NowPlayingOutput snapshot = kiv::media_macos::build_now_playing_output(state);
  auto output = InvokeCommandOutput::from_result(snapshot);
  if (!output) return output;
  output->report = now_playing_report(snapshot);
  return output;
}

kiv::base::Result<InvokeCommandOutput, std::string> media_control_output(
    const kiv::media_macos::MediaControlOutcome& outcome) {
  auto output = InvokeCommandOutput::from_result(outcome);
  if (!output) return output;
  InvokeReport report;
  report.fields.push_back(InvokeReportField::make("Command", outcome.command));
  report.fields.push_back(InvokeReportField::make("Verified", outcome.verified ? "yes" : "no"));
  report.fields.push_back(InvokeReportField::make("Before", now_playing_summary(outcome.before)));
  report.fields.push_back(InvokeReportField::make("After", now_playing_summary(outcome.after)));
  output->report = std::move(report);
  return output;
}

}  // namespace kiv::cli_invoke::commands::media_control
