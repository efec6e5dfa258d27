#include "macos_methods.hpp"

#include <cmath>
#include <string>

#include "input_conversions.hpp"
#include "kiv/driver_common/text.hpp"

namespace kiv::runner {

namespace {

using kiv::base::err;
namespace dc = kiv::driver_common;
namespace media = kiv::media_macos;

// The wait after an activation when the caller gives none.
constexpr kiv::base::Duration kDefaultActivationSettle = kiv::base::Duration::from_millis(150);

mpb::PermissionStatus permission_to_proto(dc::PermissionStatus status) {
  return static_cast<mpb::PermissionStatus>(static_cast<int>(status) + 1);
}

Checked<mpb::NowPlayingState> now_playing_to_proto(const media::NowPlayingState& state) {
  for (auto [value, name] : {std::pair{&state.duration_seconds, "duration_seconds"},
                             std::pair{&state.elapsed_seconds, "elapsed_seconds"},
                             std::pair{&state.playback_rate, "playback_rate"}}) {
    if (*value && !std::isfinite(**value))
      return err(Status::with(Code::internal, std::string("macOS now-playing backend returned non-finite ") + name));
  }
  mpb::NowPlayingState out;
  out.set_present(state.present);
  out.set_is_playing(state.is_playing);
  if (state.source_bundle_id) out.set_source_bundle_id(*state.source_bundle_id);
  if (state.title) out.set_title(*state.title);
  if (state.artist) out.set_artist(*state.artist);
  if (state.album) out.set_album(*state.album);
  if (state.duration_seconds) out.set_duration_seconds(*state.duration_seconds);
  if (state.elapsed_seconds) out.set_elapsed_seconds(*state.elapsed_seconds);
  if (state.playback_rate) out.set_playback_rate(*state.playback_rate);
  if (state.content_item_id) out.set_content_item_id(*state.content_item_id);
  if (state.supports_like) out.set_supports_like(*state.supports_like);
  if (state.is_liked) out.set_is_liked(*state.is_liked);
  return out;
}

bool unsupported(const media::MediaError& error) {
  return std::holds_alternative<media::MediaError::UnsupportedPlatform>(error.kind);
}

}  // namespace

Checked<mpb::ProbePermissionsResponse> probe_permissions(LocalDriver& driver) {
  auto probe = driver.probe_permissions();
  if (!probe) return err(driver_status(probe.error()));
  mpb::ProbePermissionsResponse response;
  response.set_screen_recording(permission_to_proto(probe->screen_recording));
  response.set_screen_capture_kit(permission_to_proto(probe->screen_capture_kit));
  response.set_accessibility(permission_to_proto(probe->accessibility));
  response.set_automation_to_system_events(permission_to_proto(probe->automation_to_system_events));
  return response;
}

Checked<mpb::FocusTextResponse> focus_text(LocalDriver& driver, const mpb::FocusTextRequest& request) {
  dc::FocusTextOptions options;
  switch (request.selector_case()) {
    case mpb::FocusTextRequest::kQuery:
      if (blank(request.query())) return err(invalid("query must be non-empty"));
      options.selector = dc::FocusTextOptions::Query{request.query()};
      break;
    case mpb::FocusTextRequest::kPath:
      if (blank(request.path())) return err(invalid("path must be non-empty"));
      options.selector = dc::FocusTextOptions::Path{request.path()};
      break;
    case mpb::FocusTextRequest::SELECTOR_NOT_SET: return err(invalid("selector is required"));
  }
  options.app = request.application();
  if (request.has_expected_role()) options.expected_role = request.expected_role();
  if (auto valid = options.validate(); !valid) return err(driver_status(valid.error()));
  auto focused = driver.focus_text(options);
  if (!focused) return err(driver_status(focused.error()));
  auto action = input_action_to_proto(focused->input_action_result);
  if (!action) return err(std::move(action).error());
  mpb::FocusTextResponse response;
  auto* result = response.mutable_result();
  result->set_app(focused->app);
  result->set_pid(focused->pid);
  result->set_path(focused->path);
  result->set_role(focused->role);
  result->set_title(focused->title);
  result->set_value(focused->value);
  result->set_query(focused->query);
  *result->mutable_action() = std::move(*action);
  return response;
}

Checked<mpb::ActivateBundleIdResponse> activate_bundle_id(LocalDriver& driver, const mpb::ActivateBundleIdRequest& request) {
  if (blank(request.bundle_id())) return err(invalid("bundle_id is required"));
  std::string bundle_id(dc::trim_unicode_whitespace(request.bundle_id()));
  auto settle = optional_duration_from_proto(request.has_settle() ? &request.settle() : nullptr, "settle",
                                             kDefaultActivationSettle);
  if (!settle) return err(std::move(settle).error());
  auto activated = driver.activate_bundle_id(bundle_id, *settle);
  if (!activated) return err(driver_status(activated.error()));
  mpb::ActivateBundleIdResponse response;
  response.set_requested_bundle_id(activated->requested_bundle_id);
  auto* verification = response.mutable_verification();
  std::visit(
      [verification](const auto& kind) {
        using Kind = std::decay_t<decltype(kind)>;
        using V = dc::ApplicationActivationVerification;
        if constexpr (std::is_same_v<Kind, V::VerifiedForeground>)
          verification->mutable_verified_foreground()->set_observed_bundle_id(kind.observed_bundle_id);
        else if constexpr (std::is_same_v<Kind, V::ActivationOnlyForegroundMismatch>)
          verification->mutable_foreground_mismatch()->set_observed_bundle_id(kind.observed_bundle_id);
        else
          verification->mutable_unavailable()->set_reason(kind.reason);
      },
      activated->verification.kind);
  return response;
}

Checked<mpb::GetNowPlayingResponse> get_now_playing(LocalDriver& driver) {
  auto state = driver.now_playing();
  if (!state) {
    const auto& error = state.error();
    return err(Status::with(unsupported(error) ? Code::unimplemented : Code::unavailable, error.to_string()));
  }
  auto converted = now_playing_to_proto(*state);
  if (!converted) return err(std::move(converted).error());
  mpb::GetNowPlayingResponse response;
  *response.mutable_state() = std::move(*converted);
  return response;
}

Checked<mpb::MediaControlOutcome> control_media(LocalDriver& driver, media::MediaCommand command) {
  auto outcome = driver.control_media(command);
  if (!outcome) {
    const auto& error = outcome.error();
    if (unsupported(error)) return err(Status::with(Code::unimplemented, error.to_string()));
    // The command may have taken effect: the caller must not repeat it on its own.
    return err(Status::with(Code::unknown,
                            "media command outcome is uncertain; do not retry automatically: " + error.to_string()));
  }
  auto before = now_playing_to_proto(outcome->before);
  if (!before) return err(std::move(before).error());
  auto after = now_playing_to_proto(outcome->after);
  if (!after) return err(std::move(after).error());
  mpb::MediaControlOutcome out;
  *out.mutable_before() = std::move(*before);
  *out.mutable_after() = std::move(*after);
  out.set_verified(outcome->verified);
  return out;
}

}  // namespace kiv::runner
