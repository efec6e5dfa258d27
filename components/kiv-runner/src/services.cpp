#include "services.hpp"

#include "input_methods.hpp"
#include "kiv/http/services/driver/macos/v1/accessibility.hpp"
#include "kiv/http/services/driver/macos/v1/application.hpp"
#include "kiv/http/services/driver/macos/v1/media_control.hpp"
#include "kiv/http/services/driver/macos/v1/permission.hpp"
#include "kiv/http/services/driver/v1/capture.hpp"
#include "kiv/http/services/driver/v1/display.hpp"
#include "kiv/http/services/driver/v1/input.hpp"
#include "kiv/http/services/driver/v1/overlay.hpp"
#include "kiv/http/services/driver/v1/text_recognition.hpp"
#include "kiv/http/services/driver/v1/window.hpp"
#include "macos_methods.hpp"
#include "mouse_motion.hpp"
#include "observation.hpp"
#include "overlay_conversions.hpp"

namespace kiv::runner {

namespace {

namespace s = kiv::http::services;
namespace rpc = kiv::http::rpc;
namespace media = kiv::media_macos;
using kiv::network::LocalDriver;

template <typename Req, typename Resp>
void answer(rpc::UnaryCall<Req, Resp>& call, Checked<Resp> result) {
  if (result) call.respond(*result);
  else call.fail(result.error());
}

// A keyboard call waits for the display's keyboard behind other typists:
// it runs on the keyboard thread, in the order the calls came, while the
// loop goes on serving and sees a caller leave. A call whose caller has
// gone before it starts is dropped; one that waits for its turn then gives
// the wait up. Either types nothing.
template <typename Req, typename Resp, typename Method>
void on_keyboard_thread(BlockingPool& keyboard, rpc::UnaryCall<Req, Resp> call, Method method) {
  auto shared = std::make_shared<rpc::UnaryCall<Req, Resp>>(std::move(call));
  std::shared_ptr<rpc::CancellationToken> token = shared->call()->cancellation();
  keyboard.run<Checked<Resp>>(
      [shared, token, method]() -> Checked<Resp> {
        if (token->cancelled()) return kiv::base::err(Status::with(Code::cancelled, "call cancelled"));
        return method(shared->request, CallCancelled([token] { return token->cancelled(); }));
      },
      [shared](kiv::base::Result<Checked<Resp>, std::string> done) {
        if (!done) return shared->fail(Status::with(Code::internal, "keyboard task failed: " + done.error()));
        answer(*shared, std::move(*done));
      });
}

template <typename Req, typename Resp, typename Body>
void answer_outcome(rpc::UnaryCall<Req, Resp>& call, Checked<Body> outcome) {
  if (!outcome) return call.fail(outcome.error());
  Resp response;
  *response.mutable_outcome() = std::move(*outcome);
  call.respond(response);
}

class LocalDisplayService final : public s::DisplayService {
 public:
  explicit LocalDisplayService(LocalDriver& driver) : driver_(driver) {}
  void list_displays(rpc::UnaryCall<pb::ListDisplaysRequest, pb::ListDisplaysResponse> call) override {
    answer(call, runner::list_displays(driver_));
  }

 private:
  LocalDriver& driver_;
};

class LocalWindowService final : public s::WindowService {
 public:
  explicit LocalWindowService(LocalDriver& driver) : driver_(driver) {}
  void list_windows(rpc::UnaryCall<pb::ListWindowsRequest, pb::ListWindowsResponse> call) override {
    answer(call, runner::list_windows(driver_));
  }
  void resolve_window(rpc::UnaryCall<pb::ResolveWindowRequest, pb::ResolveWindowResponse> call) override {
    answer(call, runner::resolve_window(driver_, call.request));
  }

 private:
  LocalDriver& driver_;
};

class LocalCaptureService final : public s::CaptureService {
 public:
  explicit LocalCaptureService(LocalDriver& driver) : driver_(driver) {}
  void capture_window(rpc::UnaryCall<pb::CaptureWindowRequest, pb::CaptureWindowResponse> call) override {
    answer(call, runner::capture_window(driver_, call.request));
  }
  void capture_display(rpc::UnaryCall<pb::CaptureDisplayRequest, pb::CaptureDisplayResponse> call) override {
    answer(call, runner::capture_display(driver_, call.request));
  }
  void capture_region(rpc::UnaryCall<pb::CaptureRegionRequest, pb::CaptureRegionResponse> call) override {
    answer(call, runner::capture_region(driver_, call.request));
  }

 private:
  LocalDriver& driver_;
};

class LocalTextRecognitionService final : public s::TextRecognitionService {
 public:
  explicit LocalTextRecognitionService(LocalDriver& driver) : driver_(driver) {}
  void recognize_text(rpc::UnaryCall<pb::RecognizeTextRequest, pb::RecognizeTextResponse> call) override {
    answer(call, runner::recognize_text(driver_, call.request));
  }
  void find_window_text(rpc::UnaryCall<pb::FindWindowTextRequest, pb::FindWindowTextResponse> call) override {
    answer(call, runner::find_window_text(driver_, call.request));
  }
  void find_display_text(rpc::UnaryCall<pb::FindDisplayTextRequest, pb::FindDisplayTextResponse> call) override {
    answer(call, runner::find_display_text(driver_, call.request));
  }

 private:
  LocalDriver& driver_;
};

class LocalInputService final : public s::InputService {
 public:
  explicit LocalInputService(const ServiceContext& context)
      : driver_(context.driver),
        keyboard_(context.keyboard),
        motion_{context.driver, context.io, context.pool, context.input_lock} {}

  void input_keyboard(rpc::UnaryCall<pb::InputKeyboardRequest, pb::InputKeyboardResponse> call) override {
    on_keyboard_thread(keyboard_, std::move(call), [&driver = driver_](const auto& request, const CallCancelled& cancelled) {
      return runner::input_keyboard(driver, request, cancelled);
    });
  }
  void press_keys(rpc::UnaryCall<pb::PressKeysRequest, pb::PressKeysResponse> call) override {
    on_keyboard_thread(keyboard_, std::move(call), [&driver = driver_](const auto& request, const CallCancelled& cancelled) {
      return runner::press_keys(driver, request, cancelled);
    });
  }
  void click_window_point(rpc::UnaryCall<pb::ClickWindowPointRequest, pb::ClickWindowPointResponse> call) override {
    answer(call, runner::click_window_point(driver_, call.request));
  }
  // Waits for the lock without blocking the loop, then holds it through its
  // checks and the click.
  void click_screen_point(rpc::UnaryCall<pb::ClickScreenPointRequest, pb::ClickScreenPointResponse> call) override {
    motion_.lock.lock([&driver = driver_, call = std::move(call)](kiv::http::AsyncMutex::Guard) mutable {
      answer(call, runner::click_screen_point(driver, call.request));
    });
  }
  void move_mouse(rpc::ServerStreamCall<pb::MoveMouseRequest, pb::MoveMouseStreamResponse> call) override {
    auto plan = move_mouse_plan_from_proto(call.request);
    if (!plan) return call.fail(plan.error());
    auto events = std::make_shared<MotionChannel>(motion_.io, move_mouse_sink(std::move(call)));
    run_mouse_motion(motion_, std::move(*plan), std::move(events));
  }
  void stream_mouse_motion(
      rpc::BidiCall<pb::StreamMouseMotionRequest, pb::StreamMouseMotionResponse> call) override {
    auto events = std::make_shared<MotionChannel>(motion_.io, stream_mouse_motion_sink(call));
    StreamReader read = [call](auto on_item) mutable { call.read(std::move(on_item)); };
    collect_mouse_motion(motion_, std::move(read), std::move(events));
  }
  void type_text(rpc::UnaryCall<pb::TypeTextRequest, pb::TypeTextResponse> call) override {
    on_keyboard_thread(keyboard_, std::move(call), [&driver = driver_](const auto& request, const CallCancelled& cancelled) {
      return runner::type_text(driver, request, cancelled);
    });
  }
  void paste_text(rpc::UnaryCall<pb::PasteTextRequest, pb::PasteTextResponse> call) override {
    on_keyboard_thread(keyboard_, std::move(call), [&driver = driver_](const auto& request, const CallCancelled& cancelled) {
      return runner::paste_text(driver, request, cancelled);
    });
  }
  void press_key(rpc::UnaryCall<pb::PressKeyRequest, pb::PressKeyResponse> call) override {
    on_keyboard_thread(keyboard_, std::move(call), [&driver = driver_](const auto& request, const CallCancelled& cancelled) {
      return runner::press_key(driver, request, cancelled);
    });
  }

 private:
  LocalDriver& driver_;
  BlockingPool& keyboard_;
  MotionDelivery motion_;
};

class LocalPermissionService final : public s::PermissionService {
 public:
  explicit LocalPermissionService(LocalDriver& driver) : driver_(driver) {}
  void probe_permissions(rpc::UnaryCall<mpb::ProbePermissionsRequest, mpb::ProbePermissionsResponse> call) override {
    answer(call, runner::probe_permissions(driver_));
  }

 private:
  LocalDriver& driver_;
};

class LocalApplicationService final : public s::ApplicationService {
 public:
  explicit LocalApplicationService(LocalDriver& driver) : driver_(driver) {}
  void activate_bundle_id(rpc::UnaryCall<mpb::ActivateBundleIdRequest, mpb::ActivateBundleIdResponse> call) override {
    answer(call, runner::activate_bundle_id(driver_, call.request));
  }

 private:
  LocalDriver& driver_;
};

class LocalAccessibilityService final : public s::AccessibilityService {
 public:
  explicit LocalAccessibilityService(LocalDriver& driver) : driver_(driver) {}
  void focus_text(rpc::UnaryCall<mpb::FocusTextRequest, mpb::FocusTextResponse> call) override {
    answer(call, runner::focus_text(driver_, call.request));
  }

 private:
  LocalDriver& driver_;
};

class LocalMediaControlService final : public s::MediaControlService {
 public:
  explicit LocalMediaControlService(LocalDriver& driver) : driver_(driver) {}
  void get_now_playing(rpc::UnaryCall<mpb::GetNowPlayingRequest, mpb::GetNowPlayingResponse> call) override {
    answer(call, runner::get_now_playing(driver_));
  }
  void play(rpc::UnaryCall<mpb::PlayRequest, mpb::PlayResponse> call) override {
    answer_outcome(call, control_media(driver_, media::MediaCommand::Play));
  }
  void pause(rpc::UnaryCall<mpb::PauseRequest, mpb::PauseResponse> call) override {
    answer_outcome(call, control_media(driver_, media::MediaCommand::Pause));
  }
  void toggle_play_pause(rpc::UnaryCall<mpb::TogglePlayPauseRequest, mpb::TogglePlayPauseResponse> call) override {
    answer_outcome(call, control_media(driver_, media::MediaCommand::Toggle));
  }
  void next_track(rpc::UnaryCall<mpb::NextTrackRequest, mpb::NextTrackResponse> call) override {
    answer_outcome(call, control_media(driver_, media::MediaCommand::Next));
  }
  void previous_track(rpc::UnaryCall<mpb::PreviousTrackRequest, mpb::PreviousTrackResponse> call) override {
    answer_outcome(call, control_media(driver_, media::MediaCommand::Previous));
  }

 private:
  LocalDriver& driver_;
};

class LocalOverlayService final : public s::OverlayService {
 public:
  explicit LocalOverlayService(LocalDriver& driver) : driver_(driver) {}
  // Blocks the loop while the renderer paces its frames on this thread.
  void show_overlay(rpc::UnaryCall<pb::ShowOverlayRequest, pb::ShowOverlayResponse> call) override {
    if (!call.request.has_overlay()) return call.fail(invalid("overlay is required"));
    auto overlay = overlay_from_proto(call.request.overlay());
    if (!overlay) return call.fail(overlay.error());
    auto options = show_options_from_proto(call.request.has_options() ? &call.request.options() : nullptr);
    if (!options) return call.fail(options.error());
    auto shown = driver_.show_overlay(*overlay, *options);
    if (!shown) return call.fail(driver_status(shown.error()));
    call.respond(pb::ShowOverlayResponse{});
  }
  void remove_overlay(rpc::UnaryCall<pb::RemoveOverlayRequest, pb::RemoveOverlayResponse> call) override {
    auto removed = driver_.remove_overlay();
    if (!removed) return call.fail(driver_status(removed.error()));
    call.respond(pb::RemoveOverlayResponse{});
  }

 private:
  LocalDriver& driver_;
};

class MainThreadServer final : public rpc::ServiceServer {
 public:
  MainThreadServer(const rpc::ServiceServer& inner, std::thread::id main_thread)
      : rpc::ServiceServer(inner.service_name(), inner.limits()) {
    for (Method method : inner.methods()) {
      method.start = [start = std::move(method.start), main_thread](std::shared_ptr<rpc::ServerCall> call) {
        if (std::this_thread::get_id() != main_thread)
          return call->finish(Status::with(Code::failed_precondition, kOverlayOffMainThread));
        start(std::move(call));
      };
      add_method(std::move(method));
    }
  }
};

}  // namespace

const std::vector<std::string>& driver_service_names() {
  static const std::vector<std::string> names{
      s::DisplayServiceServer::kServiceName,        s::WindowServiceServer::kServiceName,
      s::CaptureServiceServer::kServiceName,        s::TextRecognitionServiceServer::kServiceName,
      s::InputServiceServer::kServiceName,          s::PermissionServiceServer::kServiceName,
      s::ApplicationServiceServer::kServiceName,    s::AccessibilityServiceServer::kServiceName,
      s::MediaControlServiceServer::kServiceName,   s::OverlayServiceServer::kServiceName,
  };
  return names;
}

std::shared_ptr<rpc::ServiceServer> on_main_thread_only(const rpc::ServiceServer& inner, std::thread::id main_thread) {
  return std::make_shared<MainThreadServer>(inner, main_thread);
}

std::vector<std::shared_ptr<rpc::ServiceServer>> driver_servers(const ServiceContext& context) {
  auto& driver = context.driver;
  auto capture = std::make_shared<s::CaptureServiceServer>(std::make_shared<LocalCaptureService>(driver));
  capture->encoding_limit(rpc::kNoEncodingLimit);
  auto recognition =
      std::make_shared<s::TextRecognitionServiceServer>(std::make_shared<LocalTextRecognitionService>(driver));
  // Images to read arrive whole: far above the default, still bounded.
  recognition->decoding_limit(rpc::kLargestDecodingLimit).encoding_limit(rpc::kNoEncodingLimit);
  s::OverlayServiceServer overlay(std::make_shared<LocalOverlayService>(driver));
  return {
      std::make_shared<s::DisplayServiceServer>(std::make_shared<LocalDisplayService>(driver)),
      std::make_shared<s::WindowServiceServer>(std::make_shared<LocalWindowService>(driver)),
      capture,
      recognition,
      std::make_shared<s::InputServiceServer>(std::make_shared<LocalInputService>(context)),
      std::make_shared<s::PermissionServiceServer>(std::make_shared<LocalPermissionService>(driver)),
      std::make_shared<s::ApplicationServiceServer>(std::make_shared<LocalApplicationService>(driver)),
      std::make_shared<s::AccessibilityServiceServer>(std::make_shared<LocalAccessibilityService>(driver)),
      std::make_shared<s::MediaControlServiceServer>(std::make_shared<LocalMediaControlService>(driver)),
      on_main_thread_only(overlay, context.main_thread),
  };
}

}  // namespace kiv::runner
