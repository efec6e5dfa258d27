// Accessibility focus, application activation, media and permissions.
#include "call.hpp"
#include "kiv/api/driver/macos/v1/accessibility.grpc.pb.h"
#include "kiv/api/driver/macos/v1/application.grpc.pb.h"
#include "kiv/api/driver/macos/v1/media_control.grpc.pb.h"
#include "kiv/api/driver/macos/v1/permission.grpc.pb.h"

namespace kiv::client::runner {
namespace {

using kiv::base::err;

template <typename Request, typename Response, typename Invoke>
CapabilityResult<media::MediaControlOutcome> media_command(const RunnerClient& client, const char* command,
                                                           Invoke&& invoke) {
  auto transport = client.transport();
  if (!transport) return err(std::move(transport).error());
  Request request;
  auto response = detail::call_unary<mpb::MediaControlService::Stub, Response>(
      transport.value(), [&](auto& stub, auto& context, auto& out) { return invoke(stub, context, request, out); });
  if (!response) return err(std::move(response).error());
  return media_control_outcome_from_proto(response->has_outcome() ? &response->outcome() : nullptr, command);
}

}  // namespace

CapabilityResult<dc::AxFocusResult> AccessibilityClient::focus_text(
    const std::string& application, const FocusSelector& selector,
    const std::optional<std::string>& expected_role) const {
  auto transport = client_.transport();
  if (!transport) return err(std::move(transport).error());
  mpb::FocusTextRequest request;
  request.set_application(application);
  if (const auto* query = std::get_if<FocusSelector::Query>(&selector.kind)) request.set_query(query->text);
  else request.set_path(std::get<FocusSelector::Path>(selector.kind).text);
  if (expected_role) request.set_expected_role(*expected_role);
  auto response = detail::call_unary<mpb::AccessibilityService::Stub, mpb::FocusTextResponse>(
      transport.value(), [&](auto& stub, auto& context, auto& out) { return stub.FocusText(&context, request, &out); });
  if (!response) return err(std::move(response).error());
  return ax_focus_result_from_proto(response->has_result() ? &response->result() : nullptr);
}

CapabilityResult<dc::ApplicationActivationResult> ApplicationClient::activate_bundle_id(
    const std::string& bundle_id, kiv::base::Duration settle) const {
  auto transport = client_.transport();
  if (!transport) return err(std::move(transport).error());
  auto settle_message = duration_to_proto(settle);
  if (!settle_message) return err(std::move(settle_message).error());
  mpb::ActivateBundleIdRequest request;
  request.set_bundle_id(bundle_id);
  *request.mutable_settle() = std::move(settle_message).value();
  auto response = detail::call_unary<mpb::ApplicationService::Stub, mpb::ActivateBundleIdResponse>(
      transport.value(),
      [&](auto& stub, auto& context, auto& out) { return stub.ActivateBundleId(&context, request, &out); });
  if (!response) return err(std::move(response).error());
  return activation_result_from_proto(response.value());
}

CapabilityResult<media::NowPlayingState> MediaControlClient::now_playing() const {
  auto transport = client_.transport();
  if (!transport) return err(std::move(transport).error());
  mpb::GetNowPlayingRequest request;
  auto response = detail::call_unary<mpb::MediaControlService::Stub, mpb::GetNowPlayingResponse>(
      transport.value(),
      [&](auto& stub, auto& context, auto& out) { return stub.GetNowPlaying(&context, request, &out); });
  if (!response) return err(std::move(response).error());
  return now_playing_from_proto(response.value());
}

CapabilityResult<media::MediaControlOutcome> MediaControlClient::play() const {
  return media_command<mpb::PlayRequest, mpb::PlayResponse>(
      client_, "play", [](auto& stub, auto& context, auto& request, auto& out) { return stub.Play(&context, request, &out); });
}

CapabilityResult<media::MediaControlOutcome> MediaControlClient::pause() const {
  return media_command<mpb::PauseRequest, mpb::PauseResponse>(
      client_, "pause",
      [](auto& stub, auto& context, auto& request, auto& out) { return stub.Pause(&context, request, &out); });
}

CapabilityResult<media::MediaControlOutcome> MediaControlClient::toggle_play_pause() const {
  return media_command<mpb::TogglePlayPauseRequest, mpb::TogglePlayPauseResponse>(
      client_, "toggle",
      [](auto& stub, auto& context, auto& request, auto& out) { return stub.TogglePlayPause(&context, request, &out); });
}

CapabilityResult<media::MediaControlOutcome> MediaControlClient::next_track() const {
  return media_command<mpb::NextTrackRequest, mpb::NextTrackResponse>(
      client_, "next",
      [](auto& stub, auto& context, auto& request, auto& out) { return stub.NextTrack(&context, request, &out); });
}

CapabilityResult<media::MediaControlOutcome> MediaControlClient::previous_track() const {
  return media_command<mpb::PreviousTrackRequest, mpb::PreviousTrackResponse>(
      client_, "previous",
      [](auto& stub, auto& context, auto& request, auto& out) { return stub.PreviousTrack(&context, request, &out); });
}

CapabilityResult<dc::PermissionProbe> PermissionClient::probe() const {
  auto transport = client_.transport();
  if (!transport) return err(std::move(transport).error());
  mpb::ProbePermissionsRequest request;
  auto response = detail::call_unary<mpb::PermissionService::Stub, mpb::ProbePermissionsResponse>(
      transport.value(),
      [&](auto& stub, auto& context, auto& out) { return stub.ProbePermissions(&context, request, &out); });
  if (!response) return err(std::move(response).error());
  return permission_probe_from_proto(response.value());
}

}  // namespace kiv::client::runner
