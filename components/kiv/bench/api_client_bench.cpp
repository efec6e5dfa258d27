// bench/api_client: our clients against the bare generated stubs, in one
// run, on one canned gRPC C++ server on a Unix socket.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include <grpcpp/channel.h>
#include <grpcpp/client_context.h>
#include <grpcpp/create_channel.h>
#include <grpcpp/security/credentials.h>
#include <grpcpp/server.h>
#include <grpcpp/server_builder.h>

#include "kiv/api/daemon/v1/run.grpc.pb.h"
#include "kiv/api/driver/v1/capture.grpc.pb.h"
#include "kiv/api_client/protocol/grpc/clients/daemon/v1/run.hpp"
#include "kiv/client/runner/runner_client.hpp"

namespace {

namespace pb = kiv::api::driver::v1;
namespace dpb = kiv::api::daemon::v1;
namespace api = kiv::api_client::protocol::grpc::client;
using Clock = std::chrono::steady_clock;

constexpr int kListCalls = 20'000;
constexpr int kCaptureCalls = 200;

class CannedRuns final : public dpb::RunService::Service {
  ::grpc::Status ListRuns(::grpc::ServerContext*, const dpb::ListRunsRequest*, dpb::ListRunsResponse* response) override {
    auto* run = response->add_runs();
    run->mutable_ref()->set_run_id("0123456789abcdef0123456789abcdef");
    run->set_phase(dpb::RUN_PHASE_RUNNING);
    return ::grpc::Status::OK;
  }
};

class CannedCapture final : public pb::CaptureService::Service {
 public:
  CannedCapture() {
    response_.mutable_display()->set_display_id("1");
    response_.mutable_display()->mutable_frame()->set_width(1920);
    auto* capture = response_.mutable_capture();
    capture->mutable_image()->set_width(1920);
    capture->mutable_image()->set_height(1080);
    capture->mutable_image()->set_data(std::string(1920u * 1080u * 4u, '\x5a'));
    capture->mutable_bounds()->set_width(1920);
    capture->set_backend("canned");
  }
  ::grpc::Status CaptureDisplay(::grpc::ServerContext*, const pb::CaptureDisplayRequest*,
                                pb::CaptureDisplayResponse* response) override {
    *response = response_;
    return ::grpc::Status::OK;
  }

 private:
  pb::CaptureDisplayResponse response_;
};

template <typename Body>
double seconds_of(int calls, Body&& body) {
  auto start = Clock::now();
  for (int i = 0; i < calls; ++i) {
    if (!body()) {
      std::fprintf(stderr, "call %d failed\n", i);
      std::exit(1);
    }
  }
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Both sides in alternating rounds, so that load changes on a shared
// machine fall on both alike; calls per second of each.
template <typename Ours, typename Bare>
std::pair<double, double> interleaved(int calls, int rounds, Ours&& ours, Bare&& bare) {
  double ours_seconds = 0;
  double bare_seconds = 0;
  for (int round = 0; round < rounds; ++round) {
    if (round % 2 == 0) {
      ours_seconds += seconds_of(calls / rounds, ours);
      bare_seconds += seconds_of(calls / rounds, bare);
    } else {
      bare_seconds += seconds_of(calls / rounds, bare);
      ours_seconds += seconds_of(calls / rounds, ours);
    }
  }
  return {calls / ours_seconds, calls / bare_seconds};
}

std::shared_ptr<::grpc::Channel> bare_channel(const std::string& path) {
  ::grpc::ChannelArguments args;
  args.SetInt(GRPC_ARG_USE_LOCAL_SUBCHANNEL_POOL, 1);
  args.SetMaxReceiveMessageSize(256 << 20);
  return ::grpc::CreateCustomChannel("unix:" + path, ::grpc::InsecureChannelCredentials(), args);
}

}  // namespace

int main() {
  auto folder = std::filesystem::temp_directory_path() / ("kiv-api-client-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  std::string path = (folder / "d.sock").string();
  CannedRuns runs;
  CannedCapture capture;
  ::grpc::ServerBuilder builder;
  builder.AddListeningPort("unix:" + path, ::grpc::InsecureServerCredentials());
  builder.SetMaxSendMessageSize(256 << 20);
  builder.RegisterService(&runs);
  builder.RegisterService(&capture);
  auto server = builder.BuildAndStart();

  auto endpoint = api::ConnectEndpoint::from_str("unix://" + path).value();
  auto plain = api::Client::connect(endpoint);
  if (!plain) {
    std::fprintf(stderr, "%s\n", plain.error().to_string().c_str());
    return 1;
  }
  api::Client paired = api::Client::from_channel_with_authorization(plain->channel(), api::bearer_value("c0ffee"));
  auto route = api::RunnerRoute{"kiv.core.local", "0123456789abcdef0123456789abcdef", "0123456789abcdef0123456789abcdef"};
  auto runner = kiv::client::runner::RunnerClient::make(paired, route).value();

  auto channel = bare_channel(path);
  channel->WaitForConnected(gpr_inf_future(GPR_CLOCK_MONOTONIC));
  dpb::RunService::Stub run_stub(channel);
  pb::CaptureService::Stub capture_stub(channel);

  // Warm both paths.
  for (int i = 0; i < 200; ++i) (void)paired.runs().list_runs();
  auto [ours_list, bare_list] = interleaved(kListCalls, 10, [&] { return paired.runs().list_runs().ok(); }, [&] {
    ::grpc::ClientContext context;
    context.AddMetadata("authorization", "Bearer c0ffee");
    dpb::ListRunsResponse response;
    return run_stub.ListRuns(&context, dpb::ListRunsRequest(), &response).ok();
  });
  auto [ours_capture, bare_capture] = interleaved(kCaptureCalls, 8, [&] { return runner.displays().capture(std::nullopt).ok(); }, [&] {
    ::grpc::ClientContext context;
    context.AddMetadata("kiv-device-id", route.device_id.value());
    context.AddMetadata("kiv-run-id", route.run_id.value());
    context.AddMetadata("kiv-runner-class", route.runner_class);
    context.AddMetadata("authorization", "Bearer c0ffee");
    pb::CaptureDisplayResponse response;
    return capture_stub.CaptureDisplay(&context, pb::CaptureDisplayRequest(), &response).ok();
  });
  server->Shutdown();
  std::filesystem::remove_all(folder);

  std::printf("list_runs (paired Client)           %10.0f calls/s\n", ours_list);
  std::printf("list_runs (bare stub)               %10.0f calls/s\n", bare_list);
  std::printf("ratio ours/bare                     %10.2f (aim >= 0.9)\n", ours_list / bare_list);
  std::printf("capture 1920x1080 (RunnerClient)    %10.1f calls/s\n", ours_capture);
  std::printf("capture 1920x1080 (bare stub)       %10.1f calls/s\n", bare_capture);
  std::printf("ratio ours/bare                     %10.2f (aim >= 0.9)\n", ours_capture / bare_capture);
  return 0;
}
