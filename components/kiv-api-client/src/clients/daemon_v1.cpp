// The daemon service wrappers: build the request, call through the
// authorization step, require the record.
#include <iterator>

#include "../client/core.hpp"
#include "kiv/api_client/protocol/grpc/clients/daemon/v1/device.hpp"
#include "kiv/api_client/protocol/grpc/clients/daemon/v1/pairing.hpp"
#include "kiv/api_client/protocol/grpc/clients/daemon/v1/run.hpp"
#include "kiv/api_client/protocol/grpc/clients/daemon/v1/runner.hpp"
#include "kiv/api_client/protocol/grpc/clients/daemon/v1/runner_class.hpp"

namespace kiv::api_client::protocol::grpc {
namespace {

using kiv::base::err;
namespace pb = kiv::api::daemon::v1;

template <typename T>
using Result = kiv::base::Result<T, ::grpc::Status>;

::grpc::Status omitted(const char* message) { return {::grpc::StatusCode::INTERNAL, message}; }

template <typename T>
std::vector<T> take_list(google::protobuf::RepeatedPtrField<T>* field) {
  return std::vector<T>(std::make_move_iterator(field->begin()), std::make_move_iterator(field->end()));
}

}  // namespace

namespace client {

clients::daemon::v1::run::Client Client::runs() const { return clients::daemon::v1::run::Client(core_); }
clients::daemon::v1::device::Client Client::devices() const { return clients::daemon::v1::device::Client(core_); }
clients::daemon::v1::runner::Client Client::runners() const { return clients::daemon::v1::runner::Client(core_); }
clients::daemon::v1::runner_class::Client Client::runner_classes() const {
  return clients::daemon::v1::runner_class::Client(core_);
}
clients::daemon::v1::pairing::Client Client::pairing() const { return clients::daemon::v1::pairing::Client(core_); }

}  // namespace client

namespace clients::daemon::v1 {

using client::detail::daemon_call;

Result<pb::Run> run::Client::get_run(std::string_view run_id) const {
  pb::GetRunRequest request;
  request.mutable_run()->set_run_id(std::string(run_id));
  pb::GetRunResponse response;
  auto status = daemon_call(*core_, [&](::grpc::ClientContext& c) { return core_->stubs->runs.GetRun(&c, request, &response); });
  if (!status.ok()) return err(std::move(status));
  if (!response.has_run()) return err(omitted("GetRun response omitted Run"));
  return std::move(*response.mutable_run());
}

Result<pb::Run> run::Client::create_run(const pb::CreateRunRequest& request) const {
  pb::CreateRunResponse response;
  auto status =
      daemon_call(*core_, [&](::grpc::ClientContext& c) { return core_->stubs->runs.CreateRun(&c, request, &response); });
  if (!status.ok()) return err(std::move(status));
  if (!response.has_run()) return err(omitted("CreateRun response omitted Run"));
  return std::move(*response.mutable_run());
}

Result<pb::Run> run::Client::stop_run(std::string_view run_id, std::int32_t outcome) const {
  pb::StopRunRequest request;
  request.mutable_run()->set_run_id(std::string(run_id));
  request.set_outcome(static_cast<pb::RunOutcome>(outcome));
  pb::StopRunResponse response;
  auto status =
      daemon_call(*core_, [&](::grpc::ClientContext& c) { return core_->stubs->runs.StopRun(&c, request, &response); });
  if (!status.ok()) return err(std::move(status));
  if (!response.has_run()) return err(omitted("StopRun response omitted Run"));
  return std::move(*response.mutable_run());
}

Result<std::vector<pb::Run>> run::Client::list_runs() const {
  pb::ListRunsRequest request;
  pb::ListRunsResponse response;
  auto status =
      daemon_call(*core_, [&](::grpc::ClientContext& c) { return core_->stubs->runs.ListRuns(&c, request, &response); });
  if (!status.ok()) return err(std::move(status));
  return take_list(response.mutable_runs());
}

Result<std::vector<pb::Device>> device::Client::list_devices() const {
  pb::ListDevicesRequest request;
  pb::ListDevicesResponse response;
  auto status = daemon_call(
      *core_, [&](::grpc::ClientContext& c) { return core_->stubs->devices.ListDevices(&c, request, &response); });
  if (!status.ok()) return err(std::move(status));
  return take_list(response.mutable_devices());
}

Result<std::vector<pb::Runner>> runner::Client::list_runners() const {
  pb::ListRunnersRequest request;
  pb::ListRunnersResponse response;
  auto status = daemon_call(
      *core_, [&](::grpc::ClientContext& c) { return core_->stubs->runners.ListRunners(&c, request, &response); });
  if (!status.ok()) return err(std::move(status));
  return take_list(response.mutable_runners());
}

Result<pb::Runner> runner::Client::get_runner(std::string_view runner_id) const {
  pb::GetRunnerRequest request;
  request.mutable_runner()->set_runner_id(std::string(runner_id));
  pb::GetRunnerResponse response;
  auto status = daemon_call(
      *core_, [&](::grpc::ClientContext& c) { return core_->stubs->runners.GetRunner(&c, request, &response); });
  if (!status.ok()) return err(std::move(status));
  if (!response.has_runner()) return err(omitted("GetRunner response omitted Runner"));
  return std::move(*response.mutable_runner());
}

Result<pb::Runner> runner::Client::create_runner(const pb::CreateRunnerRequest& request) const {
  pb::CreateRunnerResponse response;
  auto status = daemon_call(
      *core_, [&](::grpc::ClientContext& c) { return core_->stubs->runners.CreateRunner(&c, request, &response); });
  if (!status.ok()) return err(std::move(status));
  if (!response.has_runner()) return err(omitted("CreateRunner response omitted Runner"));
  return std::move(*response.mutable_runner());
}

Result<pb::Runner> runner::Client::delete_runner_with_options(std::string_view runner_id,
                                                              const std::optional<google::protobuf::Duration>& grace,
                                                              bool force) const {
  pb::DeleteRunnerRequest request;
  request.mutable_runner()->set_runner_id(std::string(runner_id));
  if (grace) *request.mutable_grace_period() = *grace;
  request.set_force(force);
  pb::DeleteRunnerResponse response;
  auto status = daemon_call(
      *core_, [&](::grpc::ClientContext& c) { return core_->stubs->runners.DeleteRunner(&c, request, &response); });
  if (!status.ok()) return err(std::move(status));
  if (!response.has_runner()) return err(omitted("DeleteRunner response omitted Runner"));
  return std::move(*response.mutable_runner());
}

Result<std::vector<pb::RunnerClass>> runner_class::Client::list_runner_classes(
    const std::optional<pb::DeviceRef>& device) const {
  pb::ListRunnerClassesRequest request;
  if (device) *request.mutable_device() = *device;
  pb::ListRunnerClassesResponse response;
  auto status = daemon_call(*core_, [&](::grpc::ClientContext& c) {
    return core_->stubs->runner_classes.ListRunnerClasses(&c, request, &response);
  });
  if (!status.ok()) return err(std::move(status));
  return take_list(response.mutable_runner_classes());
}

Result<pb::CreatePairingTokenResponse> pairing::Client::create_pairing_token(
    const std::optional<google::protobuf::Duration>& ttl) const {
  pb::CreatePairingTokenRequest request;
  if (ttl) *request.mutable_ttl() = *ttl;
  pb::CreatePairingTokenResponse response;
  auto status = daemon_call(*core_, [&](::grpc::ClientContext& c) {
    return core_->stubs->pairing.CreatePairingToken(&c, request, &response);
  });
  if (!status.ok()) return err(std::move(status));
  return response;
}

Result<pb::SetPairedDeviceEnabledResponse> pairing::Client::set_paired_device_enabled(
    const pb::SetPairedDeviceEnabledRequest& request) const {
  pb::SetPairedDeviceEnabledResponse response;
  auto status = daemon_call(*core_, [&](::grpc::ClientContext& c) {
    return core_->stubs->pairing.SetPairedDeviceEnabled(&c, request, &response);
  });
  if (!status.ok()) return err(std::move(status));
  return response;
}

Result<pb::UnpairDeviceResponse> pairing::Client::unpair_device(const pb::UnpairDeviceRequest& request) const {
  pb::UnpairDeviceResponse response;
  auto status = daemon_call(
      *core_, [&](::grpc::ClientContext& c) { return core_->stubs->pairing.UnpairDevice(&c, request, &response); });
  if (!status.ok()) return err(std::move(status));
  return response;
}

Result<pb::RevokeDeviceCredentialResponse> pairing::Client::revoke_device_credential(
    const pb::RevokeDeviceCredentialRequest& request) const {
  pb::RevokeDeviceCredentialResponse response;
  auto status = daemon_call(*core_, [&](::grpc::ClientContext& c) {
    return core_->stubs->pairing.RevokeDeviceCredential(&c, request, &response);
  });
  if (!status.ok()) return err(std::move(status));
  return response;
}

Result<pb::PairDeviceResponse> pairing::Client::pair_device(
    std::string_view endpoint_uri, const pb::PairDeviceRequest& request,
    std::optional<std::chrono::system_clock::time_point> deadline) {
  auto channel = client::channel_for_uri(endpoint_uri);
  if (!channel) return err(::grpc::Status(::grpc::StatusCode::INVALID_ARGUMENT, channel.error().to_string()));
  pb::PairingService::Stub stub(channel.value());
  if (::grpc::Status ready = client::detail::readiness(*channel.value()); !ready.ok()) return err(std::move(ready));
  ::grpc::ClientContext context;
  if (deadline) context.set_deadline(*deadline);
  pb::PairDeviceResponse response;
  ::grpc::Status status = client::unary_status(stub.PairDevice(&context, request, &response));
  if (!status.ok()) return err(std::move(status));
  return response;
}

}  // namespace clients::daemon::v1
}  // namespace kiv::api_client::protocol::grpc
