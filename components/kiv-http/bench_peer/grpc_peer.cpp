// kiv-http-grpc-peer: the gRPC C++ peer of bench/grpc_unary and of the
// tests (never installed). `serve` runs a default gRPC C++ server whose
// RunService answers GetRun with the same fixed Run as kiv-http-probe's fake,
// with gRPC C++'s default health service (SERVING), and prints its port; `call TARGET` makes one GetRun call with the gRPC C++
// stub and prints the status code and the response's bytes in hex; `check
// TARGET` makes the calls of the command line's stack against the probe's
// fakes and prints one line per call.
#include <grpcpp/grpcpp.h>
#include <grpcpp/health_check_service_interface.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "kiv/api/daemon/v1/run.grpc.pb.h"
#include "kiv/api/driver/macos/v1/media_control.grpc.pb.h"
#include "kiv/api/driver/v1/capture.grpc.pb.h"
#include "kiv/api/driver/v1/input.grpc.pb.h"

namespace {

namespace d = kiv::api::daemon::v1;

class Runs final : public d::RunService::Service {
  grpc::Status GetRun(grpc::ServerContext*, const d::GetRunRequest* request, d::GetRunResponse* response) override {
    auto* run = response->mutable_run();
    *run->mutable_ref() = request->run();
    run->set_phase(static_cast<d::RunPhase>(1));
    (*run->mutable_labels())["fake"] = "yes";
    run->add_devices()->set_device_id("device-1");
    return grpc::Status::OK;
  }
};

int serve() {
  Runs service;
  int port = 0;
  grpc::EnableDefaultHealthCheckService(true);
  grpc::ServerBuilder builder;
  builder.AddListeningPort("127.0.0.1:0", grpc::InsecureServerCredentials(), &port);
  builder.RegisterService(&service);
  auto server = builder.BuildAndStart();
  if (!server || port == 0) {
    std::fprintf(stderr, "cannot start the gRPC server\n");
    return 1;
  }
  std::printf("127.0.0.1:%d\n", port);
  std::fflush(stdout);
  server->Wait();
  return 0;
}

int call(const char* target) {
  auto channel = grpc::CreateChannel(target, grpc::InsecureChannelCredentials());
  auto stub = d::RunService::NewStub(channel);
  grpc::ClientContext context;
  context.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(30));
  d::GetRunRequest request;
  request.mutable_run()->set_run_id("bench");
  d::GetRunResponse response;
  grpc::Status status = stub->GetRun(&context, request, &response);
  std::string bytes = response.SerializeAsString();
  std::printf("%d ", static_cast<int>(status.error_code()));
  for (unsigned char c : bytes) std::printf("%02x", c);
  std::printf("\n");
  return status.ok() ? 0 : 1;
}

namespace v1 = kiv::api::driver::v1;
namespace mac = kiv::api::driver::macos::v1;

void deadline(grpc::ClientContext& context, std::chrono::milliseconds after) {
  context.set_deadline(std::chrono::system_clock::now() + after);
}

std::string hex(const std::string& bytes) {
  std::string out;
  char two[3];
  for (unsigned char c : bytes) {
    std::snprintf(two, sizeof two, "%02x", c);
    out += two;
  }
  return out;
}

int check(const char* target) {
  grpc::ChannelArguments arguments;
  arguments.SetMaxReceiveMessageSize(16 * 1024 * 1024);
  auto channel = grpc::CreateCustomChannel(target, grpc::InsecureChannelCredentials(), arguments);
  constexpr auto kLong = std::chrono::seconds(60);
  {
    auto runs = d::RunService::NewStub(channel);
    grpc::ClientContext context;
    deadline(context, kLong);
    d::GetRunRequest request;
    request.mutable_run()->set_run_id("r-42");
    d::GetRunResponse response;
    auto status = runs->GetRun(&context, request, &response);
    std::printf("GetRun %d %s\n", status.error_code(), response.run().ref().run_id().c_str());
  }
  auto input = v1::InputService::NewStub(channel);
  {
    grpc::ClientContext context;
    deadline(context, kLong);
    v1::InputKeyboardResponse response;
    auto status = input->InputKeyboard(&context, {}, &response);
    std::printf("InputKeyboard %d %s\n", status.error_code(), hex(status.error_details()).c_str());
  }
  {
    grpc::ClientContext context;
    deadline(context, kLong);
    v1::MoveMouseRequest request;
    request.mutable_plan()->mutable_options()->set_sample_rate_hz(5);
    auto reader = input->MoveMouse(&context, request);
    std::string events;
    v1::MoveMouseStreamResponse item;
    while (reader->Read(&item)) events += " " + std::string(v1::MoveMouseStreamResponse::descriptor()->FindFieldByNumber(item.event_case())->name());
    auto status = reader->Finish();
    std::printf("MoveMouse %d%s\n", status.error_code(), events.c_str());
  }
  for (bool cancel : {true, false}) {
    grpc::ClientContext context;
    deadline(context, kLong);
    auto stream = input->StreamMouseMotion(&context);
    std::string events;
    v1::StreamMouseMotionRequest begin;
    begin.mutable_begin();
    v1::StreamMouseMotionResponse item;
    auto name = [](const v1::StreamMouseMotionResponse& r) {
      return " " + std::string(v1::StreamMouseMotionResponse::descriptor()->FindFieldByNumber(r.event_case())->name());
    };
    if (stream->Write(begin) && stream->Read(&item)) events += name(item);
    v1::StreamMouseMotionRequest next;
    if (cancel) {
      next.mutable_cancel();
    } else {
      next.mutable_append()->set_sequence(5);  // the fake expects 0
    }
    stream->Write(next);
    stream->WritesDone();
    while (stream->Read(&item)) events += name(item);
    auto status = stream->Finish();
    std::printf("StreamMouseMotion %s %d%s | %s\n", cancel ? "cancel" : "wrong-sequence", status.error_code(),
                events.c_str(), status.error_message().c_str());
  }
  {
    auto capture = v1::CaptureService::NewStub(channel);
    grpc::ClientContext context;
    deadline(context, kLong);
    v1::CaptureDisplayResponse response;
    auto status = capture->CaptureDisplay(&context, {}, &response);
    std::printf("CaptureDisplay %d %zu\n", status.error_code(), response.capture().image().data().size());
  }
  // The fake of Pause never answers. A reset that comes in the same read as
  // its call never reaches the fake: the second deadline leaves the call
  // time to reach it on a loaded machine, so that it reports a cancellation.
  auto media = mac::MediaControlService::NewStub(channel);
  for (int milliseconds : {100, 1000}) {
    grpc::ClientContext context;
    deadline(context, std::chrono::milliseconds(milliseconds));
    mac::PauseResponse response;
    auto status = media->Pause(&context, {}, &response);
    std::printf("Pause %d ms %d\n", milliseconds, status.error_code());
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "serve") == 0) return serve();
  if (argc == 3 && std::strcmp(argv[1], "call") == 0) return call(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "check") == 0) return check(argv[2]);
  std::fprintf(stderr, "usage: kiv-http-grpc-peer serve | call TARGET | check TARGET\n");
  return 2;
}
