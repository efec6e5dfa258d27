#include "kiv/grpc_connector.hpp"

#include <chrono>

#include <grpcpp/channel.h>

#include "kiv/api_client/protocol/grpc/clients/daemon/v1/device.hpp"
#include "kiv/api_client/protocol/grpc/clients/daemon/v1/pairing.hpp"
#include "kiv/api_client/protocol/grpc/clients/daemon/v1/run.hpp"
#include "kiv/api_client/protocol/grpc/clients/daemon/v1/runner.hpp"
#include "kiv/api_client/protocol/grpc/clients/daemon/v1/runner_class.hpp"
#include "kiv/client/runner/runner_client.hpp"

namespace kiv::client {
namespace {

namespace api = kiv::api_client::protocol::grpc::client;
namespace wrappers = kiv::api_client::protocol::grpc::clients::daemon::v1;

// The API clients take wall-clock deadlines.
std::optional<std::chrono::system_clock::time_point> wall(Deadline deadline) {
  if (!deadline) return std::nullopt;
  return std::chrono::system_clock::now() +
         std::chrono::duration_cast<std::chrono::system_clock::duration>(*deadline - std::chrono::steady_clock::now());
}

template <typename T>
CallResult<T> converted(kiv::base::Result<T, ::grpc::Status> result) {
  if (!result) return kiv::base::err(kiv::error::from_grpc(result.error()));
  return std::move(result).value();
}

class GrpcRunnerHandle : public RunnerHandle {
 public:
  GrpcRunnerHandle(kiv::client::runner::RunnerClient client, RunnerRoute route)
      : client_(std::move(client)), route_(std::move(route)) {}
  const RunnerRoute& route() const override { return route_; }
  const kiv::client::runner::RunnerClient* capability_client() const override { return &client_; }
  kiv::base::Result<kiv::driver_common::ObservedDisplays, kiv::client::runner::CapabilityError> list_displays()
      const override {
    return client_.displays().list();
  }

 private:
  kiv::client::runner::RunnerClient client_;
  RunnerRoute route_;
};

class GrpcConnection : public Connection {
 public:
  explicit GrpcConnection(api::Client client) : client_(std::move(client)) {}

  api::Client at(Deadline deadline) const { return deadline ? client_.with_deadline(*wall(deadline)) : client_; }

  CallResult<std::vector<v1::Device>> list_devices(Deadline deadline) override {
    return converted(at(deadline).devices().list_devices());
  }
  CallResult<std::vector<v1::Run>> list_runs(Deadline deadline) override { return converted(at(deadline).runs().list_runs()); }
  CallResult<v1::Run> get_run(const std::string& run_id, Deadline deadline) override {
    return converted(at(deadline).runs().get_run(run_id));
  }
  CallResult<v1::Run> create_run(const v1::CreateRunRequest& request, std::optional<std::chrono::seconds> lease,
                                 Deadline deadline) override {
    if (!lease) return converted(at(deadline).runs().create_run(request));
    auto value = api::MetadataValue::from_text(std::to_string(lease->count()));
    auto leased = at(deadline).with_request_metadata({{std::string(api::kRunLeaseKey), *value}});
    if (!leased) return kiv::base::err(kiv::error::GrpcStatus(kiv::error::code::InvalidArgument, leased.error()));
    return converted(leased->runs().create_run(request));
  }
  CallResult<v1::Run> stop_run(const std::string& run_id, int outcome, Deadline deadline) override {
    return converted(at(deadline).runs().stop_run(run_id, outcome));
  }
  CallResult<std::vector<v1::Runner>> list_runners(Deadline deadline) override {
    return converted(at(deadline).runners().list_runners());
  }
  CallResult<v1::Runner> get_runner(const std::string& runner_id, Deadline deadline) override {
    return converted(at(deadline).runners().get_runner(runner_id));
  }
  CallResult<v1::Runner> create_runner(const v1::CreateRunnerRequest& request, Deadline deadline) override {
    return converted(at(deadline).runners().create_runner(request));
  }
  CallResult<v1::Runner> delete_runner(const std::string& runner_id, const std::optional<google::protobuf::Duration>& grace,
                                       bool force, Deadline deadline) override {
    return converted(at(deadline).runners().delete_runner_with_options(runner_id, grace, force));
  }
  CallResult<std::vector<v1::RunnerClass>> list_runner_classes(const std::optional<v1::DeviceRef>& device,
                                                               Deadline deadline) override {
    return converted(at(deadline).runner_classes().list_runner_classes(device));
  }
  CallResult<v1::CreatePairingTokenResponse> create_pairing_token(const v1::CreatePairingTokenRequest& request,
                                                                  Deadline deadline) override {
    std::optional<google::protobuf::Duration> ttl;
    if (request.has_ttl()) ttl = request.ttl();
    return converted(at(deadline).pairing().create_pairing_token(ttl));
  }
  CallResult<v1::SetPairedDeviceEnabledResponse> set_paired_device_enabled(const v1::SetPairedDeviceEnabledRequest& request,
                                                                            Deadline deadline) override {
    return converted(at(deadline).pairing().set_paired_device_enabled(request));
  }
  CallResult<v1::UnpairDeviceResponse> unpair_device(const v1::UnpairDeviceRequest& request, Deadline deadline) override {
    return converted(at(deadline).pairing().unpair_device(request));
  }
  kiv::base::Result<std::shared_ptr<RunnerHandle>, std::string> runner_client(const RunnerRoute& route) override {
    auto made = kiv::client::runner::RunnerClient::make(client_, api::RunnerRoute{route.runner_class, route.device_id, route.run_id});
    if (!made) return kiv::base::err(made.error().to_string());
    return std::shared_ptr<RunnerHandle>(std::make_shared<GrpcRunnerHandle>(std::move(made).value(), route));
  }
  bool is_up() const override { return client_.channel()->GetState(false) == GRPC_CHANNEL_READY; }

 private:
  api::Client client_;
};

class GrpcConnector : public Connector {
 public:
  kiv::base::Result<std::shared_ptr<Connection>, std::string> connect(const kiv::endpoint::ConnectEndpoint& endpoint,
                                                                      Deadline deadline) override {
    auto client = api::Client::connect(endpoint, wall(deadline));
    if (!client) return kiv::base::err(client.error().to_string());
    return std::shared_ptr<Connection>(std::make_shared<GrpcConnection>(std::move(client).value()));
  }
  kiv::base::Result<std::shared_ptr<Connection>, std::string> connect_paired(const std::string& endpoint_uri,
                                                                             const std::string& credential,
                                                                             Deadline deadline) override {
    auto client = api::Client::connect_paired(api::PairedConnectConfig{endpoint_uri, credential}, wall(deadline));
    if (!client) return kiv::base::err(client.error().to_string());
    return std::shared_ptr<Connection>(std::make_shared<GrpcConnection>(std::move(client).value()));
  }
  CallResult<v1::PairDeviceResponse> pair_device(const std::string& endpoint_uri, const v1::PairDeviceRequest& request,
                                                 Deadline deadline) override {
    return converted(wrappers::pairing::Client::pair_device(endpoint_uri, request, wall(deadline)));
  }
};

}  // namespace

ConnectorPtr grpc_connector() { return std::make_shared<GrpcConnector>(); }

}  // namespace kiv::client
