#pragma once
// Conversions between the driver types (and the overlay model) and the
// driver API messages. `*_to_proto` builds a request part; `*_from_proto`
// checks and converts a response part. Pure functions.

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <google/protobuf/duration.pb.h>
#include <grpcpp/support/status.h>

#include "kiv/api/driver/macos/v1/accessibility.pb.h"
#include "kiv/api/driver/macos/v1/application.pb.h"
#include "kiv/api/driver/macos/v1/media_control.pb.h"
#include "kiv/api/driver/macos/v1/permission.pb.h"
#include "kiv/api/driver/v1/capture.pb.h"
#include "kiv/api/driver/v1/display.pb.h"
#include "kiv/api/driver/v1/input.pb.h"
#include "kiv/api/driver/v1/overlay.pb.h"
#include "kiv/api/driver/v1/text_recognition.pb.h"
#include "kiv/api/driver/v1/window.pb.h"
#include "kiv/base/duration.hpp"
#include "kiv/client/runner/capability_error.hpp"
#include "kiv/driver_common/accessibility.hpp"
#include "kiv/driver_common/application.hpp"
#include "kiv/driver_common/capture.hpp"
#include "kiv/driver_common/delivery.hpp"
#include "kiv/driver_common/display.hpp"
#include "kiv/driver_common/input.hpp"
#include "kiv/driver_common/mouse.hpp"
#include "kiv/driver_common/permission.hpp"
#include "kiv/driver_common/selector.hpp"
#include "kiv/driver_common/vision/ocr.hpp"
#include "kiv/driver_common/window.hpp"
#include "kiv/driver_overlay_common/overlay.hpp"
#include "kiv/media_macos/media.hpp"

namespace kiv::client::runner {

namespace pb = kiv::api::driver::v1;
namespace mpb = kiv::api::driver::macos::v1;
namespace dc = kiv::driver_common;
namespace oc = kiv::driver_overlay_common;
namespace media = kiv::media_macos;

// One event of a MoveMouse stream.
struct MouseMotionStarted {
  dc::ScreenPoint resolved_start;
  std::uint32_t planned_sample_count = 0;
  kiv::base::Duration duration;
  friend bool operator==(const MouseMotionStarted&, const MouseMotionStarted&) = default;
};
struct MouseMotionProgress {
  std::uint32_t sample_index = 0;
  dc::ScreenPoint point;
  kiv::base::Duration scheduled_elapsed;
  friend bool operator==(const MouseMotionProgress&, const MouseMotionProgress&) = default;
};
struct MouseMotionCompleted {
  dc::ScreenPoint point;
  dc::InputActionResult action;
  friend bool operator==(const MouseMotionCompleted&, const MouseMotionCompleted&) = default;
};
using MouseMotionEvent = std::variant<MouseMotionStarted, MouseMotionProgress, MouseMotionCompleted>;

// Requests; every refusal is InvalidRequest.
CapabilityResult<google::protobuf::Duration> duration_to_proto(kiv::base::Duration duration);
CapabilityResult<pb::Click> click_to_proto(const dc::Click& click);
CapabilityResult<pb::ClickOptions> click_options_to_proto(const dc::ClickOptions& options);
pb::InputTarget input_target_to_proto(const dc::InputTarget& target);
CapabilityResult<pb::WindowSelector> window_selector_to_proto(const dc::WindowSelector& selector);
CapabilityResult<pb::TypeTextOptions> type_text_options_to_proto(const dc::TypeTextOptions& options);
CapabilityResult<pb::KeyboardInput> keyboard_input_to_proto(dc::KeyboardInput input);
CapabilityResult<pb::MouseMotionPlan> mouse_motion_plan_to_proto(const dc::MouseMotionPlan& plan);
pb::MouseCubicBezierSegment mouse_segment_to_proto(const dc::MouseCubicBezierSegment& segment);
CapabilityResult<pb::Overlay> overlay_to_proto(const oc::Overlay& overlay);
CapabilityResult<pb::ShowOptions> overlay_options_to_proto(const oc::ShowOptions& options);
// The Runner child's own responses; the failure is the validation text.
kiv::base::Result<pb::InputActionResult, std::string> input_action_result_to_proto(const dc::InputActionResult& result);

inline constexpr std::size_t kMaxCursorSvgBytes = 256 * 1024;

// Responses; every refusal is InvalidResponse.
CapabilityResult<dc::Window> window_from_proto(const pb::Window& window);
CapabilityResult<dc::Display> display_from_proto(const pb::Display& display);
// Every display of a ListDisplays answer, in its order.
CapabilityResult<dc::ObservedDisplays> observed_displays_from_proto(const pb::ListDisplaysResponse& response);
// Moves the pixel bytes out of `frame`.
CapabilityResult<dc::Capture> capture_from_proto(pb::CapturedFrame&& frame);
CapabilityResult<dc::OcrMatches> ocr_matches_from_proto(const google::protobuf::RepeatedPtrField<pb::TextMatch>& matches);
CapabilityResult<dc::InputActionResult> input_action_result_from_proto(const pb::InputActionResult& result);
// `result` is null when the response has none.
CapabilityResult<dc::AxFocusResult> ax_focus_result_from_proto(const mpb::AxFocusResult* result);
CapabilityResult<dc::ApplicationActivationResult> activation_result_from_proto(const mpb::ActivateBundleIdResponse& response);
CapabilityResult<dc::PermissionProbe> permission_probe_from_proto(const mpb::ProbePermissionsResponse& response);
CapabilityResult<media::NowPlayingState> now_playing_from_proto(const mpb::GetNowPlayingResponse& response);
CapabilityResult<media::NowPlayingState> now_playing_state_from_proto(const mpb::NowPlayingState& state);
CapabilityResult<media::MediaControlOutcome> media_control_outcome_from_proto(const mpb::MediaControlOutcome* outcome,
                                                                            std::string_view command);
CapabilityResult<MouseMotionEvent> move_mouse_event_from_proto(const pb::MoveMouseStreamResponse& message);
CapabilityResult<MouseMotionEvent> mouse_started_from_proto(const pb::MouseMotionStarted& started);
CapabilityResult<MouseMotionEvent> mouse_progress_from_proto(const pb::MouseMotionProgress& progress);
CapabilityResult<MouseMotionEvent> mouse_completed_from_proto(const pb::MouseMotionCompleted& completed);
// A failed InputKeyboard call: Status, KeyboardProgress or InvalidResponse.
CapabilityError keyboard_capability_status(::grpc::Status status);

}  // namespace kiv::client::runner
