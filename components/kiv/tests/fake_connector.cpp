#include "fake_connector.hpp"

#include "kiv/api/driver/v1/display.pb.h"
#include "kiv/client/runner/conversions.hpp"

namespace kiv::testing {
namespace {

std::string key(std::string text) {
  if (!text.empty() && text.back() == '/') text.pop_back();
  return text;
}

template <typename M>
std::shared_ptr<google::protobuf::Message> copy(const M& message) {
  return std::make_shared<M>(message);
}

// Capability calls are answered from the daemon's script under the method
// name ("ListDisplays"); a status comes back as the capability client's.
class FakeRunnerHandle : public kiv::client::RunnerHandle {
 public:
  FakeRunnerHandle(FakeConnector& owner, std::string daemon, std::optional<std::string> authorization,
                   kiv::client::RunnerRoute route)
      : owner_(owner), daemon_(std::move(daemon)), authorization_(std::move(authorization)), route_(std::move(route)) {}
  const kiv::client::RunnerRoute& route() const override { return route_; }

  kiv::base::Result<kiv::driver_common::ObservedDisplays, kiv::client::runner::CapabilityError> list_displays()
      const override {
    Answer answer = owner_.answer(daemon_, "ListDisplays", copy(kiv::api::driver::v1::ListDisplaysRequest()), authorization_);
    if (auto* status = std::get_if<kiv::error::GrpcStatus>(&answer)) {
      return kiv::base::err(kiv::client::runner::CapabilityError::status(
          kiv::error::ClientError::from_status(kiv::client::runner::kCapabilityOperation, *status)));
    }
    kiv::api::driver::v1::ListDisplaysResponse response;
    response.CopyFrom(*std::get<0>(answer));
    return kiv::client::runner::observed_displays_from_proto(response);
  }

 private:
  FakeConnector& owner_;
  std::string daemon_;
  std::optional<std::string> authorization_;
  kiv::client::RunnerRoute route_;
};

// Holds its connector: a connection a test lets go of last (a Run keeper's)
// never reaches a connector already gone.
class FakeConnection : public kiv::client::Connection {
 public:
  FakeConnection(std::shared_ptr<FakeConnector> owner, std::string daemon, std::optional<std::string> authorization)
      : held_(std::move(owner)), owner_(*held_), daemon_(std::move(daemon)), authorization_(std::move(authorization)) {}

  template <typename Response>
  CallResult<Response> call(const std::string& method, std::shared_ptr<google::protobuf::Message> request,
                            Deadline deadline) {
    Answer answer = owner_.answer(daemon_, method, std::move(request), authorization_, deadline);
    if (auto* status = std::get_if<kiv::error::GrpcStatus>(&answer)) return kiv::base::err(*status);
    const auto& message = std::get<0>(answer);
    Response response;
    response.CopyFrom(*message);
    return response;
  }

  template <typename Response, typename Record>
  CallResult<Record> record(const std::string& method, std::shared_ptr<google::protobuf::Message> request,
                            bool (Response::*has)() const, const Record& (Response::*get)() const, const char* omitted,
                            Deadline deadline) {
    auto response = call<Response>(method, std::move(request), deadline);
    if (!response) return kiv::base::err(std::move(response).error());
    if (!(response.value().*has)()) return kiv::base::err(kiv::error::GrpcStatus(kiv::error::code::Internal, omitted));
    return (response.value().*get)();
  }

  CallResult<std::vector<v1::Device>> list_devices(Deadline deadline) override {
    auto response = call<v1::ListDevicesResponse>("ListDevices", copy(v1::ListDevicesRequest()), deadline);
    if (!response) return kiv::base::err(std::move(response).error());
    return std::vector<v1::Device>(response->devices().begin(), response->devices().end());
  }
  CallResult<std::vector<v1::Run>> list_runs(Deadline deadline) override {
    auto response = call<v1::ListRunsResponse>("ListRuns", copy(v1::ListRunsRequest()), deadline);
    if (!response) return kiv::base::err(std::move(response).error());
    return std::vector<v1::Run>(response->runs().begin(), response->runs().end());
  }
  CallResult<v1::Run> get_run(const std::string& run_id, Deadline deadline) override {
    v1::GetRunRequest request;
    request.mutable_run()->set_run_id(run_id);
    return record("GetRun", copy(request), &v1::GetRunResponse::has_run, &v1::GetRunResponse::run, "GetRun response omitted Run", deadline);
  }
  CallResult<v1::Run> create_run(const v1::CreateRunRequest& request, std::optional<std::chrono::seconds>,
                                 Deadline deadline) override {
    return record("CreateRun", copy(request), &v1::CreateRunResponse::has_run, &v1::CreateRunResponse::run,
                  "CreateRun response omitted Run", deadline);
  }
  CallResult<v1::Run> stop_run(const std::string& run_id, int outcome, Deadline deadline) override {
    v1::StopRunRequest request;
    request.mutable_run()->set_run_id(run_id);
    request.set_outcome(static_cast<v1::RunOutcome>(outcome));
    return record("StopRun", copy(request), &v1::StopRunResponse::has_run, &v1::StopRunResponse::run, "StopRun response omitted Run", deadline);
  }
  CallResult<std::vector<v1::Runner>> list_runners(Deadline deadline) override {
    auto response = call<v1::ListRunnersResponse>("ListRunners", copy(v1::ListRunnersRequest()), deadline);
    if (!response) return kiv::base::err(std::move(response).error());
    return std::vector<v1::Runner>(response->runners().begin(), response->runners().end());
  }
  CallResult<v1::Runner> get_runner(const std::string& runner_id, Deadline deadline) override {
    v1::GetRunnerRequest request;
    request.mutable_runner()->set_runner_id(runner_id);
    return record("GetRunner", copy(request), &v1::GetRunnerResponse::has_runner, &v1::GetRunnerResponse::runner,
                  "GetRunner response omitted Runner", deadline);
  }
  CallResult<v1::Runner> create_runner(const v1::CreateRunnerRequest& request, Deadline deadline) override {
    return record("CreateRunner", copy(request), &v1::CreateRunnerResponse::has_runner, &v1::CreateRunnerResponse::runner,
                  "CreateRunner response omitted Runner", deadline);
  }
  CallResult<v1::Runner> delete_runner(const std::string& runner_id, const std::optional<google::protobuf::Duration>& grace,
                                       bool force, Deadline deadline) override {
    v1::DeleteRunnerRequest request;
    request.mutable_runner()->set_runner_id(runner_id);
    if (grace) *request.mutable_grace_period() = *grace;
    request.set_force(force);
    return record("DeleteRunner", copy(request), &v1::DeleteRunnerResponse::has_runner, &v1::DeleteRunnerResponse::runner,
                  "DeleteRunner response omitted Runner", deadline);
  }
  CallResult<std::vector<v1::RunnerClass>> list_runner_classes(const std::optional<v1::DeviceRef>& device, Deadline deadline) override {
    v1::ListRunnerClassesRequest request;
    if (device) *request.mutable_device() = *device;
    auto response = call<v1::ListRunnerClassesResponse>("ListRunnerClasses", copy(request), deadline);
    if (!response) return kiv::base::err(std::move(response).error());
    return std::vector<v1::RunnerClass>(response->runner_classes().begin(), response->runner_classes().end());
  }
  CallResult<v1::CreatePairingTokenResponse> create_pairing_token(const v1::CreatePairingTokenRequest& request, Deadline deadline) override {
    return call<v1::CreatePairingTokenResponse>("CreatePairingToken", copy(request), deadline);
  }
  CallResult<v1::SetPairedDeviceEnabledResponse> set_paired_device_enabled(const v1::SetPairedDeviceEnabledRequest& request,
                                                                            Deadline deadline) override {
    return call<v1::SetPairedDeviceEnabledResponse>("SetPairedDeviceEnabled", copy(request), deadline);
  }
  CallResult<v1::UnpairDeviceResponse> unpair_device(const v1::UnpairDeviceRequest& request, Deadline deadline) override {
    return call<v1::UnpairDeviceResponse>("UnpairDevice", copy(request), deadline);
  }
  kiv::base::Result<std::shared_ptr<kiv::client::RunnerHandle>, std::string> runner_client(
      const kiv::client::RunnerRoute& route) override {
    return std::shared_ptr<kiv::client::RunnerHandle>(std::make_shared<FakeRunnerHandle>(owner_, daemon_, authorization_, route));
  }
  bool is_up() const override { return owner_.is_up(daemon_); }

 private:
  std::shared_ptr<FakeConnector> held_;
  FakeConnector& owner_;
  std::string daemon_;
  std::optional<std::string> authorization_;
};

}  // namespace

FakeDaemon& FakeConnector::daemon(const std::string& endpoint) {
  std::lock_guard lock(mutex_);
  return daemons_[key(endpoint)];
}

std::vector<Call> FakeConnector::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

std::vector<std::string> FakeConnector::call_names() const {
  std::vector<std::string> names;
  for (const auto& call : calls()) names.push_back(call.daemon + " " + call.method);
  return names;
}

kiv::base::Result<std::shared_ptr<kiv::client::Connection>, std::string> FakeConnector::connect(
    const kiv::endpoint::ConnectEndpoint& endpoint, Deadline) {
  std::string name = key(endpoint.to_string());
  {
    std::lock_guard lock(mutex_);
    auto it = daemons_.find(name);
    if (it == daemons_.end()) return kiv::base::err(std::string("transport error: no daemon at ") + name);
    if (it->second.refuse) return kiv::base::err(*it->second.refuse);
    if (it->second.gone) return kiv::base::err(std::string("transport error: cannot connect to ") + name + ": Connection refused");
    ++it->second.connects;
  }
  return std::shared_ptr<kiv::client::Connection>(std::make_shared<FakeConnection>(shared_from_this(), name, std::nullopt));
}

kiv::base::Result<std::shared_ptr<kiv::client::Connection>, std::string> FakeConnector::connect_paired(
    const std::string& endpoint_uri, const std::string& credential, Deadline) {
  std::string name = key(endpoint_uri);
  {
    std::lock_guard lock(mutex_);
    auto it = daemons_.find(name);
    if (it == daemons_.end()) return kiv::base::err(std::string("transport error: no daemon at ") + name);
    if (it->second.refuse) return kiv::base::err(*it->second.refuse);
    if (it->second.gone) return kiv::base::err(std::string("transport error: cannot connect to ") + name + ": Connection refused");
    ++it->second.connects;
  }
  return std::shared_ptr<kiv::client::Connection>(std::make_shared<FakeConnection>(shared_from_this(), name, "Bearer " + credential));
}

CallResult<v1::PairDeviceResponse> FakeConnector::pair_device(const std::string& endpoint_uri,
                                                              const v1::PairDeviceRequest& request, Deadline deadline) {
  Answer answered = answer(key(endpoint_uri), "PairDevice", copy(request), std::nullopt, deadline);
  if (auto* status = std::get_if<kiv::error::GrpcStatus>(&answered)) return kiv::base::err(*status);
  v1::PairDeviceResponse response;
  response.CopyFrom(*std::get<0>(answered));
  return response;
}

bool FakeConnector::is_up(const std::string& daemon) const {
  std::lock_guard lock(mutex_);
  auto it = daemons_.find(daemon);
  return it == daemons_.end() || !(it->second.gone && it->second.noticed);
}

Answer FakeConnector::answer(const std::string& daemon, const std::string& method,
                             std::shared_ptr<google::protobuf::Message> request, const std::optional<std::string>& authorization,
                             Deadline deadline) {
  std::function<std::optional<kiv::error::GrpcStatus>()> hook;
  {
    std::lock_guard lock(mutex_);
    if (daemons_[daemon].gone) return kiv::error::GrpcStatus(kiv::error::code::Unavailable, "Socket closed");
    auto& hooks = daemons_[daemon].before;
    if (auto it = hooks.find(method); it != hooks.end()) hook = it->second;
  }
  if (hook) {
    if (auto status = hook()) {
      std::lock_guard lock(mutex_);
      calls_.push_back({daemon, method, std::move(request), authorization, deadline});
      return *status;
    }
  }
  std::lock_guard lock(mutex_);
  calls_.push_back({daemon, method, std::move(request), authorization, deadline});
  auto& script = daemons_[daemon].answers[method];
  if (script.empty()) return kiv::error::GrpcStatus(kiv::error::code::Unimplemented, "unscripted " + method);
  Answer next = script.front();
  if (script.size() > 1) script.pop_front();
  return next;
}

v1::Device device(const std::string& id, const std::string& name, bool local) {
  v1::Device out = device_without_ref(name, local);
  out.mutable_ref()->set_device_id(id);
  return out;
}

v1::Device device_without_ref(const std::string& name, bool local) {
  v1::Device out;
  out.set_name(name);
  out.set_local(local);
  out.set_platform(v1::DEVICE_PLATFORM_LINUX);
  return out;
}

v1::Run run(const std::string& id, int phase, const std::vector<std::string>& device_ids) {
  v1::Run out;
  out.mutable_ref()->set_run_id(id);
  out.set_phase(static_cast<v1::RunPhase>(phase));
  for (const auto& device_id : device_ids) out.add_devices()->set_device_id(device_id);
  return out;
}

v1::ListDevicesResponse devices_response(const std::vector<v1::Device>& devices) {
  v1::ListDevicesResponse out;
  for (const auto& d : devices) *out.add_devices() = d;
  return out;
}

v1::ListRunsResponse runs_response(const std::vector<v1::Run>& runs) {
  v1::ListRunsResponse out;
  for (const auto& r : runs) *out.add_runs() = r;
  return out;
}

}  // namespace kiv::testing
