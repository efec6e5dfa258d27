// The placed Runner's input, overlay and desktop-service calls.
#include <variant>

#include "placed_runner.hpp"

namespace kiv::cli_network::runner {

namespace {

namespace cr = kiv::client::runner;
namespace media = kiv::media_macos;
using kiv::base::err;
using kiv::network::RoutedMouseMotion;

cr::FocusSelector focus_selector(const dc::FocusTextOptions& options) {
  if (const auto* path = std::get_if<dc::FocusTextOptions::Path>(&options.selector)) {
    return cr::FocusSelector{cr::FocusSelector::Path{path->text}};
  }
  return cr::FocusSelector{cr::FocusSelector::Query{std::get<dc::FocusTextOptions::Query>(options.selector).text}};
}

// Started and progress events are skipped; the rest of the stream is dropped
// unread (which cancels the call) once the motion has completed.
cr::CapabilityResult<std::optional<RoutedMouseMotion>> completion(cr::MouseMotionStream stream) {
  for (;;) {
    auto event = stream.next();
    if (!event) return err(std::move(event).error());
    if (!event.value()) return std::optional<RoutedMouseMotion>{};
    if (auto* completed = std::get_if<cr::MouseMotionCompleted>(&*event.value())) {
      return std::optional<RoutedMouseMotion>(RoutedMouseMotion{completed->point, std::move(completed->action)});
    }
  }
}

using Outcome = media::MediaControlOutcome;

}  // namespace

RunnerCall<std::vector<dc::InputActionResult>> PlacedRunner::input_keyboard(const dc::InputTarget& target,
                                                                            const std::vector<dc::KeyboardInput>& inputs,
                                                                            bool dry_run,
                                                                            const std::function<bool()>& cancelled) {
  return call<std::vector<dc::InputActionResult>>(
      [&](const cr::RunnerClient& c) { return c.input().input_keyboard(target, inputs, dry_run, cancelled); });
}

RunnerCall<std::optional<RoutedMouseMotion>> PlacedRunner::move_mouse(const dc::MouseMotionPlan& plan) {
  return call<std::optional<RoutedMouseMotion>>(
      [&](const cr::RunnerClient& c) -> cr::CapabilityResult<std::optional<RoutedMouseMotion>> {
        auto stream = c.input().move_mouse(plan);
        if (!stream) return err(std::move(stream).error());
        return completion(std::move(stream).value());
      });
}

kiv::base::Status<RunnerCallError> PlacedRunner::show_overlay(const kiv::driver_overlay_common::Overlay& overlay,
                                                              const kiv::driver_overlay_common::ShowOptions& options) {
  return call<kiv::base::Ok>([&](const cr::RunnerClient& c) { return c.overlay().show(overlay, options); });
}

RunnerCall<dc::AxFocusResult> PlacedRunner::focus_text(const dc::FocusTextOptions& options) {
  return call<dc::AxFocusResult>([&](const cr::RunnerClient& c) {
    return c.macos().accessibility().focus_text(options.app, focus_selector(options), options.expected_role);
  });
}

RunnerCall<dc::ApplicationActivationResult> PlacedRunner::activate_bundle_id(const std::string& bundle_id,
                                                                             kiv::base::Duration settle) {
  return call<dc::ApplicationActivationResult>(
      [&](const cr::RunnerClient& c) { return c.macos().applications().activate_bundle_id(bundle_id, settle); });
}

RunnerCall<dc::PermissionProbe> PlacedRunner::probe_permissions() {
  return call<dc::PermissionProbe>([](const cr::RunnerClient& c) { return c.macos().permissions().probe(); });
}

RunnerCall<media::NowPlayingState> PlacedRunner::now_playing() {
  return call<media::NowPlayingState>([](const cr::RunnerClient& c) { return c.macos().media().now_playing(); });
}

RunnerCall<Outcome> PlacedRunner::play_media() {
  return call<Outcome>([](const cr::RunnerClient& c) { return c.macos().media().play(); });
}

RunnerCall<Outcome> PlacedRunner::pause_media() {
  return call<Outcome>([](const cr::RunnerClient& c) { return c.macos().media().pause(); });
}

RunnerCall<Outcome> PlacedRunner::toggle_play_pause() {
  return call<Outcome>([](const cr::RunnerClient& c) { return c.macos().media().toggle_play_pause(); });
}

RunnerCall<Outcome> PlacedRunner::next_track() {
  return call<Outcome>([](const cr::RunnerClient& c) { return c.macos().media().next_track(); });
}

RunnerCall<Outcome> PlacedRunner::previous_track() {
  return call<Outcome>([](const cr::RunnerClient& c) { return c.macos().media().previous_track(); });
}

}  // namespace kiv::cli_network::runner
