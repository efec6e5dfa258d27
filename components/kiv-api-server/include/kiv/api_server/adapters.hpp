#pragma once
// The daemon's seven gRPC services over Control and Pairing. Each adapter
// implements its generated handler interface as a thin shim over
// transport-independent operations, which the REST handlers call too: an
// operation takes the request (message, metadata, extensions with the
// caller) and answers once, the response message or a status, from any
// thread.

#include <memory>

#include "kiv/api/daemon/v1/device.pb.h"
#include "kiv/api/daemon/v1/discovery.pb.h"
#include "kiv/api/daemon/v1/health.pb.h"
#include "kiv/api/daemon/v1/pairing.pb.h"
#include "kiv/api/daemon/v1/run.pb.h"
#include "kiv/api/daemon/v1/runner.pb.h"
#include "kiv/api_server/grpc_request.hpp"
#include "kiv/daemon/control.hpp"
#include "kiv/http/services/daemon/v1/device.hpp"
#include "kiv/http/services/daemon/v1/discovery.hpp"
#include "kiv/http/services/daemon/v1/health.hpp"
#include "kiv/http/services/daemon/v1/pairing.hpp"
#include "kiv/http/services/daemon/v1/run.hpp"
#include "kiv/http/services/daemon/v1/runner.hpp"

namespace kiv::api_server {

namespace pb = kiv::api::daemon::v1;
namespace services = kiv::http::services;
template <typename Req, typename Resp>
using Unary = kiv::http::rpc::UnaryCall<Req, Resp>;

// Always serving.
class HealthServiceGrpc final : public services::HealthService {
 public:
  void check(Unary<pb::CheckRequest, pb::CheckResponse> call) override;
  void check(GrpcRequest<pb::CheckRequest> request, Reply<pb::CheckResponse> reply);
};

// The fixed description of the API; the runtime group lists Runner
// creation and deletion only when the local Device has a RunnerClass.
class DiscoveryServiceGrpc final : public services::DiscoveryService {
 public:
  explicit DiscoveryServiceGrpc(std::shared_ptr<kiv::daemon::Control> control) : control_(std::move(control)) {}
  void list_api_namespaces(Unary<pb::ListApiNamespacesRequest, pb::ListApiNamespacesResponse> call) override;
  void get_api_namespace(Unary<pb::GetApiNamespaceRequest, pb::GetApiNamespaceResponse> call) override;
  void get_api_group_version(Unary<pb::GetApiGroupVersionRequest, pb::GetApiGroupVersionResponse> call) override;
  void list_api_namespaces(GrpcRequest<pb::ListApiNamespacesRequest> request, Reply<pb::ListApiNamespacesResponse> reply);
  void get_api_namespace(GrpcRequest<pb::GetApiNamespaceRequest> request, Reply<pb::GetApiNamespaceResponse> reply);
  void get_api_group_version(GrpcRequest<pb::GetApiGroupVersionRequest> request,
                             Reply<pb::GetApiGroupVersionResponse> reply);

 private:
  std::shared_ptr<kiv::daemon::Control> control_;
};

class DeviceServiceGrpc final : public services::DeviceService {
 public:
  explicit DeviceServiceGrpc(std::shared_ptr<kiv::daemon::Control> control) : control_(std::move(control)) {}
  void list_devices(Unary<pb::ListDevicesRequest, pb::ListDevicesResponse> call) override;
  void get_device(Unary<pb::GetDeviceRequest, pb::GetDeviceResponse> call) override;
  void list_devices(GrpcRequest<pb::ListDevicesRequest> request, Reply<pb::ListDevicesResponse> reply);
  void get_device(GrpcRequest<pb::GetDeviceRequest> request, Reply<pb::GetDeviceResponse> reply);

 private:
  std::shared_ptr<kiv::daemon::Control> control_;
};

// Every method but PairDevice is for the local owner only (the store
// refuses other callers once the request's own checks passed).
class PairingServiceGrpc final : public services::PairingService {
 public:
  explicit PairingServiceGrpc(std::shared_ptr<kiv::daemon::Pairing> pairing) : pairing_(std::move(pairing)) {}
  void create_pairing_token(Unary<pb::CreatePairingTokenRequest, pb::CreatePairingTokenResponse> call) override;
  void pair_device(Unary<pb::PairDeviceRequest, pb::PairDeviceResponse> call) override;
  void revoke_device_credential(Unary<pb::RevokeDeviceCredentialRequest, pb::RevokeDeviceCredentialResponse> call) override;
  void set_paired_device_enabled(Unary<pb::SetPairedDeviceEnabledRequest, pb::SetPairedDeviceEnabledResponse> call) override;
  void unpair_device(Unary<pb::UnpairDeviceRequest, pb::UnpairDeviceResponse> call) override;
  void create_pairing_token(GrpcRequest<pb::CreatePairingTokenRequest> request, Reply<pb::CreatePairingTokenResponse> reply);
  void pair_device(GrpcRequest<pb::PairDeviceRequest> request, Reply<pb::PairDeviceResponse> reply);
  void revoke_device_credential(GrpcRequest<pb::RevokeDeviceCredentialRequest> request,
                                Reply<pb::RevokeDeviceCredentialResponse> reply);
  void set_paired_device_enabled(GrpcRequest<pb::SetPairedDeviceEnabledRequest> request,
                                 Reply<pb::SetPairedDeviceEnabledResponse> reply);
  void unpair_device(GrpcRequest<pb::UnpairDeviceRequest> request, Reply<pb::UnpairDeviceResponse> reply);

 private:
  std::shared_ptr<kiv::daemon::Pairing> pairing_;  // none: pairing is not configured
};

// Runs belong to the caller.
class RunServiceGrpc final : public services::RunService {
 public:
  explicit RunServiceGrpc(std::shared_ptr<kiv::daemon::Control> control) : control_(std::move(control)) {}
  void create_run(Unary<pb::CreateRunRequest, pb::CreateRunResponse> call) override;
  void list_runs(Unary<pb::ListRunsRequest, pb::ListRunsResponse> call) override;
  void get_run(Unary<pb::GetRunRequest, pb::GetRunResponse> call) override;
  void stop_run(Unary<pb::StopRunRequest, pb::StopRunResponse> call) override;
  void create_run(GrpcRequest<pb::CreateRunRequest> request, Reply<pb::CreateRunResponse> reply);
  void list_runs(GrpcRequest<pb::ListRunsRequest> request, Reply<pb::ListRunsResponse> reply);
  void get_run(GrpcRequest<pb::GetRunRequest> request, Reply<pb::GetRunResponse> reply);
  void stop_run(GrpcRequest<pb::StopRunRequest> request, Reply<pb::StopRunResponse> reply);

 private:
  std::shared_ptr<kiv::daemon::Control> control_;
};

// Runners are scoped like Runs: a paired Device sees and manages its own.
class RunnerServiceGrpc final : public services::RunnerService {
 public:
  explicit RunnerServiceGrpc(std::shared_ptr<kiv::daemon::Control> control) : control_(std::move(control)) {}
  void create_runner(Unary<pb::CreateRunnerRequest, pb::CreateRunnerResponse> call) override;
  void list_runners(Unary<pb::ListRunnersRequest, pb::ListRunnersResponse> call) override;
  void get_runner(Unary<pb::GetRunnerRequest, pb::GetRunnerResponse> call) override;
  void delete_runner(Unary<pb::DeleteRunnerRequest, pb::DeleteRunnerResponse> call) override;
  void create_runner(GrpcRequest<pb::CreateRunnerRequest> request, Reply<pb::CreateRunnerResponse> reply);
  void list_runners(GrpcRequest<pb::ListRunnersRequest> request, Reply<pb::ListRunnersResponse> reply);
  void get_runner(GrpcRequest<pb::GetRunnerRequest> request, Reply<pb::GetRunnerResponse> reply);
  void delete_runner(GrpcRequest<pb::DeleteRunnerRequest> request, Reply<pb::DeleteRunnerResponse> reply);

 private:
  std::shared_ptr<kiv::daemon::Control> control_;
};

class RunnerClassServiceGrpc final : public services::RunnerClassService {
 public:
  explicit RunnerClassServiceGrpc(std::shared_ptr<kiv::daemon::Control> control) : control_(std::move(control)) {}
  void list_runner_classes(Unary<pb::ListRunnerClassesRequest, pb::ListRunnerClassesResponse> call) override;
  void get_runner_class(Unary<pb::GetRunnerClassRequest, pb::GetRunnerClassResponse> call) override;
  void list_runner_classes(GrpcRequest<pb::ListRunnerClassesRequest> request, Reply<pb::ListRunnerClassesResponse> reply);
  void get_runner_class(GrpcRequest<pb::GetRunnerClassRequest> request, Reply<pb::GetRunnerClassResponse> reply);

 private:
  std::shared_ptr<kiv::daemon::Control> control_;
};

// One instance of each, as a listener's gRPC router or REST router holds
// them.
struct Adapters {
  std::shared_ptr<HealthServiceGrpc> health;
  std::shared_ptr<DiscoveryServiceGrpc> discovery;
  std::shared_ptr<DeviceServiceGrpc> device;
  std::shared_ptr<PairingServiceGrpc> pairing;
  std::shared_ptr<RunServiceGrpc> run;
  std::shared_ptr<RunnerServiceGrpc> runner;
  std::shared_ptr<RunnerClassServiceGrpc> runner_class;

  static Adapters make(const std::shared_ptr<kiv::daemon::Control>& control,
                       const std::shared_ptr<kiv::daemon::Pairing>& pairing);
};

}  // namespace kiv::api_server
