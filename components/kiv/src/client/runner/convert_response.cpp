// Response messages to driver values, with the checks the client relies on.
#include <cmath>
#include <limits>

#include "kiv/api_proto/codec.hpp"
#include "kiv/base/whitespace.hpp"
#include "capture_call.hpp"
#include "kiv/client/runner/conversions.hpp"

namespace kiv::client::runner {
namespace {

using kiv::base::err;

CapabilityError invalid(std::string message) { return CapabilityError::invalid_response(std::move(message)); }

dc::Rect rect_from(const pb::ScreenRect& rect) { return {{rect.x(), rect.y()}, {rect.width(), rect.height()}}; }
dc::ScreenPoint point_from(const pb::ScreenPoint& point) { return {{point.x(), point.y()}}; }

CapabilityResult<dc::InputDeliveryPath> path(int number) {
  if (number == 0) return err(invalid("InputDeliveryPath was unspecified"));
  if (number < 1 || number > 13) return err(invalid("unknown InputDeliveryPath"));
  return static_cast<dc::InputDeliveryPath>(number - 1);
}

CapabilityResult<dc::DisturbanceLevel> disturbance(int number) {
  if (number == 0) return err(invalid("DisturbanceLevel was unspecified"));
  if (number < 1 || number > 4) return err(invalid("unknown DisturbanceLevel"));
  return static_cast<dc::DisturbanceLevel>(number - 1);
}

// google.protobuf.Duration normalised, then refused when negative.
std::optional<kiv::base::Duration> received_duration(const google::protobuf::Duration& duration) {
  constexpr std::int64_t kNanosPerSec = 1'000'000'000;
  std::int64_t secs = duration.seconds();
  std::int64_t nanos = duration.nanos();
  std::int64_t carry = nanos / kNanosPerSec;
  nanos %= kNanosPerSec;
  if (carry > 0 && secs > std::numeric_limits<std::int64_t>::max() - carry) {
    secs = std::numeric_limits<std::int64_t>::max();
    nanos = kNanosPerSec - 1;
  } else if (carry < 0 && secs < std::numeric_limits<std::int64_t>::min() - carry) {
    secs = std::numeric_limits<std::int64_t>::min();
    nanos = 0;
  } else {
    secs += carry;
  }
  if (secs < 0 && nanos > 0) {
    secs += 1;
    nanos -= kNanosPerSec;
  } else if (secs > 0 && nanos < 0) {
    secs -= 1;
    nanos += kNanosPerSec;
  }
  if (secs < 0 || nanos < 0) return std::nullopt;
  return kiv::base::Duration{static_cast<std::uint64_t>(secs), static_cast<std::uint32_t>(nanos)};
}

CapabilityResult<dc::PermissionStatus> permission(int number, const char* field) {
  if (number < 1 || number > 3) return err(invalid(std::string("ProbePermissions returned invalid ") + field + " status"));
  return static_cast<dc::PermissionStatus>(number - 1);
}

}  // namespace

CapabilityResult<dc::Window> window_from_proto(const pb::Window& window) {
  if (!window.has_ref()) return err(invalid("Window omitted its reference"));
  if (!window.has_frame()) return err(invalid("Window omitted its screen frame"));
  dc::Window out;
  out.reference.id = window.ref().window_id();
  if (window.has_title()) out.title = window.title();
  if (window.has_application_name()) out.app_name = window.application_name();
  if (window.has_application_bundle_id()) out.app_bundle_id = window.application_bundle_id();
  if (window.has_process_id()) out.process_id = window.process_id();
  out.frame = rect_from(window.frame());
  out.coordinate_space = dc::CoordinateSpace::screen();
  out.is_main = window.is_main();
  out.is_visible = window.is_visible();
  return out;
}

CapabilityResult<dc::Display> display_from_proto(const pb::Display& display) {
  if (!display.has_frame()) return err(invalid("Display omitted its screen frame"));
  dc::Display out;
  out.id = display.display_id();
  if (display.has_name()) out.name = display.name();
  out.frame = rect_from(display.frame());
  out.coordinate_space = dc::CoordinateSpace::screen();
  out.scale_factor = display.scale_factor();
  out.is_primary = display.primary();
  if (display.has_builtin()) out.is_builtin = display.builtin();
  return out;
}

CapabilityResult<dc::ObservedDisplays> observed_displays_from_proto(const pb::ListDisplaysResponse& response) {
  dc::ObservedDisplays out;
  out.displays.reserve(static_cast<std::size_t>(response.displays_size()));
  for (const pb::Display& display : response.displays()) {
    auto converted = display_from_proto(display);
    if (!converted) return err(std::move(converted).error());
    out.displays.push_back(std::move(converted).value());
  }
  return out;
}

namespace {

// The frame's checks, then the image filled by `fill` from `data_size` bytes.
template <typename Fill>
CapabilityResult<dc::Capture> build_capture(pb::CapturedFrame& frame, std::size_t data_size, Fill&& fill) {
  if (!frame.has_image()) return err(invalid("CapturedFrame omitted its RGBA image"));
  if (!frame.has_bounds()) return err(invalid("CapturedFrame omitted its screen bounds"));
  const kiv::api::image::v1::RgbaFrame& image = frame.image();
  std::uint64_t needed = 0;
  if (__builtin_mul_overflow(static_cast<std::uint64_t>(image.width()) * 4, static_cast<std::uint64_t>(image.height()),
                             &needed) ||
      needed > data_size) {
    return err(invalid("CapturedFrame contains malformed RGBA8 data"));
  }
  dc::Capture out;
  out.image.width = image.width();
  out.image.height = image.height();
  fill(out.image.pixels);
  out.bounds = rect_from(frame.bounds());
  out.scale_factor = frame.scale_factor();
  out.backend = std::move(*frame.mutable_backend());
  if (frame.has_fallback_reason()) out.fallback_reason = std::move(*frame.mutable_fallback_reason());
  return out;
}

}  // namespace

CapabilityResult<dc::Capture> capture_from_proto(pb::CapturedFrame&& frame) {
  const std::size_t size = frame.image().data().size();
  return build_capture(frame, size, [&](std::vector<std::uint8_t>& pixels) {
    const std::string& data = frame.image().data();
    pixels.assign(reinterpret_cast<const std::uint8_t*>(data.data()),
                  reinterpret_cast<const std::uint8_t*>(data.data()) + data.size());
    frame.mutable_image()->clear_data();
  });
}

namespace detail {

CapabilityResult<dc::Capture> capture_from_split(pb::CapturedFrame&& frame, std::vector<std::uint8_t>&& pixels,
                                                 bool has_pixels) {
  const std::size_t size = has_pixels ? pixels.size() : 0;
  return build_capture(frame, size, [&](std::vector<std::uint8_t>& out) {
    if (has_pixels) out = std::move(pixels);
  });
}

}  // namespace detail

CapabilityResult<dc::OcrMatches> ocr_matches_from_proto(const google::protobuf::RepeatedPtrField<pb::TextMatch>& matches) {
  dc::OcrMatches out;
  out.matches.reserve(static_cast<std::size_t>(matches.size()));
  for (const pb::TextMatch& match : matches) {
    if (!match.has_bounds()) return err(invalid("text match omitted its screen bounds"));
    out.matches.push_back(dc::OcrMatch{match.text(), match.confidence(), rect_from(match.bounds())});
  }
  return out;
}

CapabilityResult<dc::InputActionResult> input_action_result_from_proto(const pb::InputActionResult& result) {
  dc::InputActionResult out;
  auto selected = path(result.selected_path());
  if (!selected) return err(std::move(selected).error());
  out.selected_path = selected.value();
  out.attempts.reserve(static_cast<std::size_t>(result.attempts_size()));
  for (const pb::InputAttempt& attempt : result.attempts()) {
    auto attempt_path = path(attempt.path());
    if (!attempt_path) return err(std::move(attempt_path).error());
    dc::InputAttempt converted{attempt_path.value(), attempt.succeeded(), std::nullopt};
    if (attempt.has_message()) converted.message = attempt.message();
    out.attempts.push_back(std::move(converted));
  }
  auto mouse = disturbance(result.mouse_disturbance());
  if (!mouse) return err(std::move(mouse).error());
  auto focus = disturbance(result.focus_disturbance());
  if (!focus) return err(std::move(focus).error());
  auto clipboard = disturbance(result.clipboard_disturbance());
  if (!clipboard) return err(std::move(clipboard).error());
  out.mouse_disturbance = mouse.value();
  out.focus_disturbance = focus.value();
  out.clipboard_disturbance = clipboard.value();
  out.verified = false;
  if (auto valid = out.validate(); !valid) return err(invalid(valid.error()));
  return out;
}

CapabilityResult<dc::AxFocusResult> ax_focus_result_from_proto(const mpb::AxFocusResult* result) {
  if (result == nullptr) return err(invalid("FocusText response omitted AxFocusResult"));
  using kiv::base::trim_unicode_whitespace;
  if (trim_unicode_whitespace(result->app()).empty() || trim_unicode_whitespace(result->path()).empty() ||
      trim_unicode_whitespace(result->role()).empty()) {
    return err(invalid("FocusText response omitted resolved AX identity"));
  }
  if (!result->has_action()) return err(invalid("FocusText response omitted InputActionResult"));
  auto action = input_action_result_from_proto(result->action());
  if (!action) return err(std::move(action).error());
  return dc::AxFocusResult{result->app(),   result->pid(),   result->path(),  result->role(),
                           result->title(), result->value(), result->query(), std::move(action).value()};
}

CapabilityResult<dc::ApplicationActivationResult> activation_result_from_proto(
    const mpb::ActivateBundleIdResponse& response) {
  using kiv::base::trim_unicode_whitespace;
  if (trim_unicode_whitespace(response.requested_bundle_id()).empty()) {
    return err(invalid("ActivateBundleId response omitted requested_bundle_id"));
  }
  const auto& verification = response.verification();
  if (!response.has_verification() ||
      verification.verification_case() == mpb::ApplicationActivationVerification::VERIFICATION_NOT_SET) {
    return err(invalid("ActivateBundleId response omitted verification"));
  }
  using V = dc::ApplicationActivationVerification;
  V converted;
  std::string_view evidence;
  switch (verification.verification_case()) {
    case mpb::ApplicationActivationVerification::kVerifiedForeground:
      evidence = verification.verified_foreground().observed_bundle_id();
      converted.kind = V::VerifiedForeground{std::string(evidence)};
      break;
    case mpb::ApplicationActivationVerification::kForegroundMismatch:
      evidence = verification.foreground_mismatch().observed_bundle_id();
      converted.kind = V::ActivationOnlyForegroundMismatch{std::string(evidence)};
      break;
    default:
      evidence = verification.unavailable().reason();
      converted.kind = V::ActivationOnlyVerificationUnavailable{std::string(evidence)};
      break;
  }
  if (trim_unicode_whitespace(evidence).empty()) {
    return err(invalid("ActivateBundleId response contained empty verification evidence"));
  }
  return dc::ApplicationActivationResult{response.requested_bundle_id(), std::move(converted)};
}

CapabilityResult<dc::PermissionProbe> permission_probe_from_proto(const mpb::ProbePermissionsResponse& response) {
  dc::PermissionProbe out;
  auto screen_recording = permission(response.screen_recording(), "screen_recording");
  if (!screen_recording) return err(std::move(screen_recording).error());
  auto screen_capture_kit = permission(response.screen_capture_kit(), "screen_capture_kit");
  if (!screen_capture_kit) return err(std::move(screen_capture_kit).error());
  auto accessibility = permission(response.accessibility(), "accessibility");
  if (!accessibility) return err(std::move(accessibility).error());
  auto automation = permission(response.automation_to_system_events(), "automation_to_system_events");
  if (!automation) return err(std::move(automation).error());
  out.screen_recording = screen_recording.value();
  out.screen_capture_kit = screen_capture_kit.value();
  out.accessibility = accessibility.value();
  out.automation_to_system_events = automation.value();
  return out;
}

CapabilityResult<media::NowPlayingState> now_playing_from_proto(const mpb::GetNowPlayingResponse& response) {
  if (!response.has_state()) return err(invalid("GetNowPlaying response omitted state"));
  return now_playing_state_from_proto(response.state());
}

CapabilityResult<media::NowPlayingState> now_playing_state_from_proto(const mpb::NowPlayingState& state) {
  auto finite = [](bool present, double value) { return !present || std::isfinite(value); };
  if (!finite(state.has_duration_seconds(), state.duration_seconds())) {
    return err(invalid("GetNowPlaying returned non-finite duration_seconds"));
  }
  if (!finite(state.has_elapsed_seconds(), state.elapsed_seconds())) {
    return err(invalid("GetNowPlaying returned non-finite elapsed_seconds"));
  }
  if (!finite(state.has_playback_rate(), state.playback_rate())) {
    return err(invalid("GetNowPlaying returned non-finite playback_rate"));
  }
  media::NowPlayingState out;
  out.present = state.present();
  out.is_playing = state.is_playing();
  if (state.has_source_bundle_id()) out.source_bundle_id = state.source_bundle_id();
  if (state.has_title()) out.title = state.title();
  if (state.has_artist()) out.artist = state.artist();
  if (state.has_album()) out.album = state.album();
  if (state.has_duration_seconds()) out.duration_seconds = state.duration_seconds();
  if (state.has_elapsed_seconds()) out.elapsed_seconds = state.elapsed_seconds();
  if (state.has_playback_rate()) out.playback_rate = state.playback_rate();
  if (state.has_content_item_id()) out.content_item_id = state.content_item_id();
  if (state.has_supports_like()) out.supports_like = state.supports_like();
  if (state.has_is_liked()) out.is_liked = state.is_liked();
  return out;
}

CapabilityResult<media::MediaControlOutcome> media_control_outcome_from_proto(const mpb::MediaControlOutcome* outcome,
                                                                            std::string_view command) {
  if (outcome == nullptr) return err(invalid("media control response omitted outcome"));
  if (!outcome->has_before()) return err(invalid("media control outcome omitted before state"));
  auto before = now_playing_state_from_proto(outcome->before());
  if (!before) return err(std::move(before).error());
  if (!outcome->has_after()) return err(invalid("media control outcome omitted after state"));
  auto after = now_playing_state_from_proto(outcome->after());
  if (!after) return err(std::move(after).error());
  media::MediaControlOutcome out;
  out.command = std::string(command);
  out.before = media::build_now_playing_output(before.value());
  out.after = media::build_now_playing_output(after.value());
  out.verified = outcome->verified();
  return out;
}

CapabilityResult<MouseMotionEvent> mouse_started_from_proto(const pb::MouseMotionStarted& started) {
  if (!started.has_resolved_start()) return err(invalid("mouse started event omitted resolved_start"));
  if (!started.has_duration()) return err(invalid("mouse started event omitted duration"));
  auto duration = received_duration(started.duration());
  if (!duration) return err(invalid("mouse duration returned an invalid duration"));
  return MouseMotionEvent(MouseMotionStarted{point_from(started.resolved_start()), started.planned_sample_count(), *duration});
}

CapabilityResult<MouseMotionEvent> mouse_progress_from_proto(const pb::MouseMotionProgress& progress) {
  if (!progress.has_point()) return err(invalid("mouse progress event omitted point"));
  if (!progress.has_scheduled_elapsed()) return err(invalid("mouse progress event omitted scheduled_elapsed"));
  auto elapsed = received_duration(progress.scheduled_elapsed());
  if (!elapsed) return err(invalid("mouse scheduled_elapsed returned an invalid duration"));
  return MouseMotionEvent(MouseMotionProgress{progress.sample_index(), point_from(progress.point()), *elapsed});
}

CapabilityResult<MouseMotionEvent> mouse_completed_from_proto(const pb::MouseMotionCompleted& completed) {
  if (!completed.has_point()) return err(invalid("mouse completed event omitted point"));
  if (!completed.has_action()) return err(invalid("mouse completed event omitted InputActionResult"));
  auto action = input_action_result_from_proto(completed.action());
  if (!action) return err(std::move(action).error());
  return MouseMotionEvent(MouseMotionCompleted{point_from(completed.point()), std::move(action).value()});
}

CapabilityResult<MouseMotionEvent> move_mouse_event_from_proto(const pb::MoveMouseStreamResponse& message) {
  switch (message.event_case()) {
    case pb::MoveMouseStreamResponse::kStarted: return mouse_started_from_proto(message.started());
    case pb::MoveMouseStreamResponse::kProgress: return mouse_progress_from_proto(message.progress());
    case pb::MoveMouseStreamResponse::kCompleted: return mouse_completed_from_proto(message.completed());
    default: return err(invalid("MoveMouse response omitted event"));
  }
}

CapabilityError keyboard_capability_status(::grpc::Status status) {
  if (status.error_details().empty()) return capability_status(std::move(status));
  pb::KeyboardInputProgress progress;
  if (auto decoded = kiv::api_proto::decode(status.error_details(), progress); !decoded) {
    return invalid("invalid KeyboardInputProgress: " + decoded.error().message);
  }
  if (!progress.has_action_index()) return invalid("KeyboardInputProgress omitted action_index");
  dc::KeyboardInputProgress out;
  out.completed.reserve(static_cast<std::size_t>(progress.completed_size()));
  for (const pb::InputActionResult& result : progress.completed()) {
    auto converted = input_action_result_from_proto(result);
    if (!converted) return std::move(converted).error();
    out.completed.push_back(std::move(converted).value());
  }
  out.action_index = progress.action_index();
  out.completed_presses = progress.completed_presses();
  return CapabilityError::keyboard_progress(kiv::error::ClientError::from_status("InputKeyboard", kiv::error::from_grpc(status)),
                                            std::move(out));
}

}  // namespace kiv::client::runner
