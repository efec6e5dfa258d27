// Clicks, captures, keyboard input, mouse motion and overlays.
#include <grpcpp/client_context.h>
#include <grpcpp/support/sync_stream.h>

#include "call.hpp"
#include "capture_call.hpp"
#include "kiv/api/driver/v1/capture.grpc.pb.h"
#include "kiv/api/driver/v1/input.grpc.pb.h"
#include "kiv/api/driver/v1/overlay.grpc.pb.h"

namespace kiv::client::runner {
namespace {

using kiv::base::err;

CapabilityError invalid(const char* message) { return CapabilityError::invalid_response(message); }

}  // namespace

CapabilityResult<WindowClick> WindowClient::click(dc::WindowPoint point, dc::ClickOptions options) const {
  auto transport = client_.transport();
  if (!transport) return err(std::move(transport).error());
  pb::ClickWindowPointRequest request;
  request.mutable_window()->set_window_id(window_id_);
  auto converted = click_options_to_proto(options);
  if (!converted) return err(std::move(converted).error());
  request.mutable_point()->set_x(point.point.x);
  request.mutable_point()->set_y(point.point.y);
  *request.mutable_options() = std::move(converted).value();
  auto response = detail::call_unary<pb::InputService::Stub, pb::ClickWindowPointResponse>(
      transport.value(),
      [&](auto& stub, auto& context, auto& out) { return stub.ClickWindowPoint(&context, request, &out); });
  if (!response) return err(std::move(response).error());
  if (!response->has_point()) return err(invalid("ClickWindowPoint response omitted WindowPoint"));
  if (!response->has_window()) return err(invalid("ClickWindowPoint response omitted Window"));
  auto window = window_from_proto(response->window());
  if (!window) return err(std::move(window).error());
  if (!response->has_action()) return err(invalid("ClickWindowPoint response omitted InputActionResult"));
  auto action = input_action_result_from_proto(response->action());
  if (!action) return err(std::move(action).error());
  return WindowClick{std::move(window).value(), dc::WindowPoint{{response->point().x(), response->point().y()}},
                     std::move(action).value()};
}

CapabilityResult<ScreenClick> InputClient::click_screen_point(dc::ScreenPoint point, dc::Click click) const {
  auto transport = client_.transport();
  if (!transport) return err(std::move(transport).error());
  auto converted = click_to_proto(click);
  if (!converted) return err(std::move(converted).error());
  pb::ClickScreenPointRequest request;
  request.mutable_point()->set_x(point.point.x);
  request.mutable_point()->set_y(point.point.y);
  *request.mutable_options()->mutable_click() = std::move(converted).value();
  auto response = detail::call_unary<pb::InputService::Stub, pb::ClickScreenPointResponse>(
      transport.value(),
      [&](auto& stub, auto& context, auto& out) { return stub.ClickScreenPoint(&context, request, &out); });
  if (!response) return err(std::move(response).error());
  if (!response->has_point()) return err(invalid("ClickScreenPoint response omitted ScreenPoint"));
  if (!response->has_action()) return err(invalid("ClickScreenPoint response omitted InputActionResult"));
  auto action = input_action_result_from_proto(response->action());
  if (!action) return err(std::move(action).error());
  return ScreenClick{dc::ScreenPoint{{response->point().x(), response->point().y()}}, std::move(action).value()};
}

CapabilityResult<dc::DisplayCapture> DisplaysClient::capture(const std::optional<DisplaySelector>& selector) const {
  auto transport = client_.transport();
  if (!transport) return err(std::move(transport).error());
  pb::CaptureDisplayRequest request;
  if (selector) detail::set_selector(request.mutable_selector(), *selector);
  auto split = detail::call_capture<pb::CaptureDisplayRequest, pb::CaptureDisplayResponse>(
      transport.value(), "/kiv.api.driver.v1.CaptureService/CaptureDisplay", request);
  if (!split) return err(std::move(split).error());
  auto* response = &split->response;
  if (!response->has_display()) return err(invalid("CaptureDisplay response omitted Display"));
  auto display = display_from_proto(response->display());
  if (!display) return err(std::move(display).error());
  if (!response->has_capture()) return err(invalid("CaptureDisplay response omitted CapturedFrame"));
  auto capture = detail::capture_from_split(std::move(*response->mutable_capture()), std::move(split->pixels),
                                            split->has_pixels);
  if (!capture) return err(std::move(capture).error());
  return dc::DisplayCapture{std::move(display).value(), std::move(capture).value()};
}

CapabilityResult<dc::RegionCapture> DisplaysClient::capture_region(const ScreenRegion& region,
                                                                   const std::optional<DisplaySelector>& selector) const {
  auto transport = client_.transport();
  if (!transport) return err(std::move(transport).error());
  pb::CaptureRegionRequest request;
  request.mutable_region()->set_x(region.x);
  request.mutable_region()->set_y(region.y);
  request.mutable_region()->set_width(region.width);
  request.mutable_region()->set_height(region.height);
  if (selector) detail::set_selector(request.mutable_selector(), *selector);
  auto split = detail::call_capture<pb::CaptureRegionRequest, pb::CaptureRegionResponse>(
      transport.value(), "/kiv.api.driver.v1.CaptureService/CaptureRegion", request);
  if (!split) return err(std::move(split).error());
  auto* response = &split->response;
  if (!response->has_display()) return err(invalid("CaptureRegion response omitted Display"));
  auto display = display_from_proto(response->display());
  if (!display) return err(std::move(display).error());
  if (!response->has_capture()) return err(invalid("CaptureRegion response omitted CapturedFrame"));
  auto capture = detail::capture_from_split(std::move(*response->mutable_capture()), std::move(split->pixels),
                                            split->has_pixels);
  if (!capture) return err(std::move(capture).error());
  return dc::RegionCapture{std::move(display).value(), std::move(capture).value()};
}

CapabilityResult<WindowCapture> WindowClient::capture() const {
  auto transport = client_.transport();
  if (!transport) return err(std::move(transport).error());
  pb::CaptureWindowRequest request;
  request.mutable_window()->set_window_id(window_id_);
  auto split = detail::call_capture<pb::CaptureWindowRequest, pb::CaptureWindowResponse>(
      transport.value(), "/kiv.api.driver.v1.CaptureService/CaptureWindow", request);
  if (!split) return err(std::move(split).error());
  auto* response = &split->response;
  if (!response->has_window()) return err(invalid("CaptureWindow response omitted Window"));
  auto window = window_from_proto(response->window());
  if (!window) return err(std::move(window).error());
  if (!response->has_capture()) return err(invalid("CaptureWindow response omitted CapturedFrame"));
  auto capture = detail::capture_from_split(std::move(*response->mutable_capture()), std::move(split->pixels),
                                            split->has_pixels);
  if (!capture) return err(std::move(capture).error());
  return WindowCapture{std::move(window).value(), std::move(capture).value()};
}

CapabilityResult<std::vector<dc::InputActionResult>> InputClient::input_keyboard(
    const dc::InputTarget& target, std::vector<dc::KeyboardInput> inputs, bool dry_run,
    const std::function<bool()>& cancelled) const {
  pb::InputKeyboardRequest request;
  *request.mutable_target() = input_target_to_proto(target);
  const std::size_t count = inputs.size();
  for (dc::KeyboardInput& input : inputs) {
    auto converted = keyboard_input_to_proto(std::move(input));
    if (!converted) return err(std::move(converted).error());
    *request.add_inputs() = std::move(converted).value();
  }
  request.set_dry_run(dry_run);
  auto transport = client_.transport();
  if (!transport) return err(std::move(transport).error());
  auto response = detail::call_unary_cancellable<pb::InputService::Stub, pb::InputKeyboardResponse>(
      transport.value(),
      [&](auto& stub, auto& context, auto& queue) { return stub.AsyncInputKeyboard(&context, request, &queue); },
      cancelled, [](::grpc::Status status) { return keyboard_capability_status(std::move(status)); });
  if (!response) return err(std::move(response).error());
  if (dry_run) {
    if (response->actions_size() != 0) return err(invalid("InputKeyboard dry-run returned delivery evidence"));
    return std::vector<dc::InputActionResult>{};
  }
  if (static_cast<std::size_t>(response->actions_size()) != count) {
    return err(invalid("InputKeyboard omitted action results"));
  }
  std::vector<dc::InputActionResult> out;
  out.reserve(count);
  for (const pb::InputActionResult& action : response->actions()) {
    auto converted = input_action_result_from_proto(action);
    if (!converted) return err(std::move(converted).error());
    out.push_back(std::move(converted).value());
  }
  return out;
}

struct MouseMotionStream::State {
  std::unique_ptr<::grpc::ClientContext> context;
  std::unique_ptr<InterruptibleCall> interruptible;  // gone before the context
  std::unique_ptr<pb::InputService::Stub> stub;
  std::unique_ptr<::grpc::ClientReader<pb::MoveMouseStreamResponse>> reader;
  bool finished = false;

  ~State() {
    if (reader && !finished) {
      context->TryCancel();
      (void)reader->Finish();
    }
  }
};

MouseMotionStream::MouseMotionStream(std::unique_ptr<State> state) : state_(std::move(state)) {}
MouseMotionStream::MouseMotionStream(MouseMotionStream&&) noexcept = default;
MouseMotionStream& MouseMotionStream::operator=(MouseMotionStream&&) noexcept = default;
MouseMotionStream::~MouseMotionStream() = default;

CapabilityResult<std::optional<MouseMotionEvent>> MouseMotionStream::next() {
  if (state_->finished) return std::optional<MouseMotionEvent>{};
  pb::MoveMouseStreamResponse message;
  if (state_->reader->Read(&message)) {
    auto event = move_mouse_event_from_proto(message);
    if (!event) return err(std::move(event).error());
    return std::optional<MouseMotionEvent>(std::move(event).value());
  }
  state_->finished = true;
  ::grpc::Status status = state_->reader->Finish();
  if (!status.ok()) return err(capability_status(std::move(status)));
  return std::optional<MouseMotionEvent>{};
}

CapabilityResult<MouseMotionStream> InputClient::move_mouse(const dc::MouseMotionPlan& plan) const {
  auto transport = client_.transport();
  if (!transport) return err(std::move(transport).error());
  auto converted = mouse_motion_plan_to_proto(plan);
  if (!converted) return err(std::move(converted).error());
  pb::MoveMouseRequest request;
  *request.mutable_plan() = std::move(converted).value();
  auto state = std::make_unique<MouseMotionStream::State>();
  state->context = std::make_unique<::grpc::ClientContext>();
  if (auto prepared = transport->prepare(*state->context); !prepared) {
    return err(capability_status(std::move(prepared).error()));
  }
  state->interruptible = std::make_unique<InterruptibleCall>(*state->context);
  if (const ::grpc::Status* refused = state->interruptible->refused()) return err(capability_status(*refused));
  state->stub = std::make_unique<pb::InputService::Stub>(transport->channel());
  state->reader = state->stub->MoveMouse(state->context.get(), request);
  return MouseMotionStream(std::move(state));
}

CapabilityResult<kiv::base::Ok> OverlayClient::show(const oc::Overlay& overlay, const oc::ShowOptions& options) const {
  auto transport = client_.transport();
  if (!transport) return err(std::move(transport).error());
  auto layers = overlay_to_proto(overlay);
  if (!layers) return err(std::move(layers).error());
  auto show_options = overlay_options_to_proto(options);
  if (!show_options) return err(std::move(show_options).error());
  pb::ShowOverlayRequest request;
  *request.mutable_overlay() = std::move(layers).value();
  *request.mutable_options() = std::move(show_options).value();
  auto response = detail::call_unary<pb::OverlayService::Stub, pb::ShowOverlayResponse>(
      transport.value(), [&](auto& stub, auto& context, auto& out) { return stub.ShowOverlay(&context, request, &out); });
  if (!response) return err(std::move(response).error());
  return kiv::base::Ok{};
}

}  // namespace kiv::client::runner
