#pragma once
// What every copy of a Client shares: the channel, the service stubs, the
// authorization value and the request's own metadata.

#include <chrono>
#include <memory>
#include <optional>

#include <grpcpp/channel.h>
#include <grpcpp/client_context.h>

#include "kiv/api/daemon/v1/device.grpc.pb.h"
#include "kiv/api/daemon/v1/pairing.grpc.pb.h"
#include "kiv/api/daemon/v1/run.grpc.pb.h"
#include "kiv/api/daemon/v1/runner.grpc.pb.h"
#include "kiv/api_client/protocol/grpc/client/client.hpp"

namespace kiv::api_client::protocol::grpc::client::detail {

struct Stubs {
  explicit Stubs(const std::shared_ptr<::grpc::Channel>& channel)
      : runs(channel), devices(channel), runners(channel), runner_classes(channel), pairing(channel) {}
  kiv::api::daemon::v1::RunService::Stub runs;
  kiv::api::daemon::v1::DeviceService::Stub devices;
  kiv::api::daemon::v1::RunnerService::Stub runners;
  kiv::api::daemon::v1::RunnerClassService::Stub runner_classes;
  kiv::api::daemon::v1::PairingService::Stub pairing;
};

struct Core {
  std::shared_ptr<::grpc::Channel> channel;
  std::shared_ptr<Stubs> stubs;
  std::optional<MetadataValue> authorization;
  Metadata request_metadata;
  // When every daemon call on this copy must have ended; absent waits
  // without limit.
  std::optional<std::chrono::system_clock::time_point> deadline;
  // A channel on a connected socket: gRPC keeps no connectivity state for it.
  bool connected_socket = false;
};

// UNKNOWN "Service was not ready: transport error" when the channel is in
// transient failure or shut down; always OK on a connected socket.
::grpc::Status readiness(::grpc::Channel& channel);
::grpc::Status readiness(const Core& core);

void fill_context(::grpc::ClientContext& context, const Metadata& metadata);

// One daemon service call: readiness, the authorization step, the call.
template <typename Invoke>
::grpc::Status daemon_call(const Core& core, Invoke&& invoke) {
  if (::grpc::Status ready = readiness(core); !ready.ok()) return ready;
  Metadata metadata = core.request_metadata;
  AuthorizationInterceptor(core.authorization).call(metadata);
  ::grpc::ClientContext context;
  fill_context(context, metadata);
  if (core.deadline) context.set_deadline(*core.deadline);
  return unary_status(invoke(context));
}

}  // namespace kiv::api_client::protocol::grpc::client::detail
