#include <unistd.h>

#include <cstdio>

#include "fakes.hpp"
#include "kiv/api_proto/codec.hpp"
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

namespace probe {

namespace {

namespace s = kiv::http::services;
namespace rpc = kiv::http::rpc;
namespace v1 = kiv::api::driver::v1;
namespace mac = kiv::api::driver::macos::v1;

template <typename Base>
class Answering : public Base {
 protected:
  rpc::Status fallback() const override { return {}; }
};

void say(const std::string& line) {
  std::string text = line + "\n";
  [[maybe_unused]] auto written = ::write(2, text.data(), text.size());
}

class FakeDisplays final : public Answering<s::DisplayServiceDefaults> {
 public:
  void list_displays(rpc::UnaryCall<v1::ListDisplaysRequest, v1::ListDisplaysResponse> call) override {
    v1::ListDisplaysResponse response;
    auto* display = response.add_displays();
    display->set_display_id("fake-display-1");
    display->set_name("Fake Display");
    display->mutable_frame()->set_width(1920);
    display->mutable_frame()->set_height(1080);
    display->set_scale_factor(1);
    display->set_primary(true);
    call.respond(response);
  }
};

class FakeCapture final : public Answering<s::CaptureServiceDefaults> {
 public:
  // A frame of 1920 x 1080, or of the size the selector's name gives ("16384x8192").
  void capture_display(rpc::UnaryCall<v1::CaptureDisplayRequest, v1::CaptureDisplayResponse> call) override {
    unsigned width = 1920, height = 1080;
    if (call.request.selector().has_name()) {
      unsigned w = 0, h = 0;
      if (std::sscanf(call.request.selector().name().c_str(), "%ux%u", &w, &h) == 2 && w && h && w <= 16384 &&
          h <= 16384) {
        width = w;
        height = h;
      }
    }
    v1::CaptureDisplayResponse response;
    response.mutable_display()->set_display_id("fake-display-1");
    auto* image = response.mutable_capture()->mutable_image();
    image->set_width(width);
    image->set_height(height);
    image->mutable_data()->assign(static_cast<std::size_t>(width) * height * 4, '\x7f');
    response.mutable_capture()->set_scale_factor(1);
    response.mutable_capture()->set_backend("fake");
    call.respond(response);
  }
};

class FakeInput final : public Answering<s::InputServiceDefaults> {
 public:
  explicit FakeInput(Later later) : later_(std::move(later)) {}

  void input_keyboard(rpc::UnaryCall<v1::InputKeyboardRequest, v1::InputKeyboardResponse> call) override {
    v1::KeyboardInputProgress progress;
    progress.set_action_index(0);
    rpc::Status status = rpc::Status::with(rpc::Code::invalid_argument, "keyboard input failed at action 0");
    status.details = kiv::api_proto::encode(progress);
    call.fail(status);
  }

  // started, N progress events (N = the plan's sample rate, 3 when unset), completed.
  void move_mouse(rpc::ServerStreamCall<v1::MoveMouseRequest, v1::MoveMouseStreamResponse> call) override {
    auto stream = std::make_shared<rpc::ServerStreamCall<v1::MoveMouseRequest, v1::MoveMouseStreamResponse>>(std::move(call));
    unsigned count = stream->request.plan().options().sample_rate_hz();
    if (count == 0) count = 3;
    v1::MoveMouseStreamResponse started;
    started.mutable_started();
    stream->send(started);
    step(stream, 0, count);
  }

  void stream_mouse_motion(rpc::BidiCall<v1::StreamMouseMotionRequest, v1::StreamMouseMotionResponse> call) override {
    auto conversation =
        std::make_shared<rpc::BidiCall<v1::StreamMouseMotionRequest, v1::StreamMouseMotionResponse>>(std::move(call));
    converse(conversation, std::make_shared<std::uint32_t>(0));
  }

 private:
  using MoveStream = rpc::ServerStreamCall<v1::MoveMouseRequest, v1::MoveMouseStreamResponse>;
  using Motion = rpc::BidiCall<v1::StreamMouseMotionRequest, v1::StreamMouseMotionResponse>;

  void step(const std::shared_ptr<MoveStream>& stream, unsigned index, unsigned count) {
    later_(1, [this, stream, index, count] {
      if (stream->cancellation().cancelled()) return;
      v1::MoveMouseStreamResponse event;
      if (index == count) {
        event.mutable_completed();
        stream->send(event);
        stream->finish();
        return;
      }
      event.mutable_progress()->set_sample_index(index);
      // The next event is made once this one was taken.
      stream->send(event, [this, stream, index, count](bool taken) {
        if (taken) step(stream, index + 1, count);
      });
    });
  }

  void converse(const std::shared_ptr<Motion>& call, const std::shared_ptr<std::uint32_t>& next) {
    call->read([this, call, next](rpc::StreamItem<v1::StreamMouseMotionRequest> item) {
      using Kind = rpc::StreamItem<v1::StreamMouseMotionRequest>::Kind;
      if (item.kind == Kind::end) {
        call->finish();
        return;
      }
      if (item.kind == Kind::status) {
        call->finish(item.status);
        return;
      }
      v1::StreamMouseMotionResponse answer;
      const auto& request = item.message;
      if (request.has_begin()) {
        *next = 0;
        answer.mutable_accepted()->set_next_sequence(*next);
      } else if (request.has_append()) {
        if (request.append().sequence() != *next) {
          call->finish(rpc::Status::with(rpc::Code::invalid_argument,
                                         "append sequence " + std::to_string(request.append().sequence()) +
                                             " does not follow " + std::to_string(*next)));
          return;
        }
        *next += 1;
        answer.mutable_accepted()->set_next_sequence(*next);
      } else if (request.has_cancel()) {
        answer.mutable_cancelled();
        call->send(answer);
        call->finish();
        return;
      } else if (request.has_finish()) {
        answer.mutable_completed();
        call->send(answer);
        call->finish();
        return;
      }
      call->send(answer, [this, call, next](bool taken) {
        if (taken) converse(call, next);
      });
    });
  }

  Later later_;
};

class FakeMedia final : public Answering<s::MediaControlServiceDefaults> {
 public:
  void play(rpc::UnaryCall<mac::PlayRequest, mac::PlayResponse> call) override {
    call.fail(rpc::Status::with(rpc::Code::failed_precondition, "player \xC3\xA9 at 100%"));
  }
  // Never answers; the cancellation is reported.
  void pause(rpc::UnaryCall<mac::PauseRequest, mac::PauseResponse> call) override {
    auto held = std::make_shared<rpc::UnaryCall<mac::PauseRequest, mac::PauseResponse>>(std::move(call));
    held->cancellation().on_cancel([held]() mutable {
      say("Pause cancelled");
      held.reset();
    });
  }
};

}  // namespace

std::vector<std::string> driver_service_names() {
  return {s::DisplayServiceServer::kServiceName,       s::WindowServiceServer::kServiceName,
          s::CaptureServiceServer::kServiceName,       s::InputServiceServer::kServiceName,
          s::OverlayServiceServer::kServiceName,       s::TextRecognitionServiceServer::kServiceName,
          s::PermissionServiceServer::kServiceName,    s::AccessibilityServiceServer::kServiceName,
          s::ApplicationServiceServer::kServiceName,   s::MediaControlServiceServer::kServiceName};
}

std::vector<std::shared_ptr<const rpc::ServiceServer>> driver_servers(Later later) {
  return {
      std::make_shared<s::DisplayServiceServer>(std::make_shared<FakeDisplays>()),
      std::make_shared<s::WindowServiceServer>(std::make_shared<Answering<s::WindowServiceDefaults>>()),
      std::make_shared<s::CaptureServiceServer>(std::make_shared<FakeCapture>()),
      std::make_shared<s::InputServiceServer>(std::make_shared<FakeInput>(std::move(later))),
      std::make_shared<s::OverlayServiceServer>(std::make_shared<Answering<s::OverlayServiceDefaults>>()),
      std::make_shared<s::TextRecognitionServiceServer>(std::make_shared<Answering<s::TextRecognitionServiceDefaults>>()),
      std::make_shared<s::PermissionServiceServer>(std::make_shared<Answering<s::PermissionServiceDefaults>>()),
      std::make_shared<s::AccessibilityServiceServer>(std::make_shared<Answering<s::AccessibilityServiceDefaults>>()),
      std::make_shared<s::ApplicationServiceServer>(std::make_shared<Answering<s::ApplicationServiceDefaults>>()),
      std::make_shared<s::MediaControlServiceServer>(std::make_shared<FakeMedia>()),
  };
}

}  // namespace probe
