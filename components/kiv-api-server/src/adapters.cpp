#include "kiv/api_server/adapters.hpp"

#include <malloc.h>

#include <charconv>
#include <chrono>

#include "domain_messages.hpp"
#include "kiv/http/connection_token.hpp"
#include "kiv/api_client/protocol/grpc/client/metadata.hpp"

namespace kiv::api_server {

using kiv::daemon::ControlError;
using kiv::daemon::map_control_error;
using kiv::daemon::pairing_status;
using kiv::http::rpc::Code;
using kiv::http::rpc::Status;

namespace {

template <typename T>
kiv::base::Result<T, Status> fail(Code code, std::string message) {
  return kiv::base::err(Status::with(code, std::move(message)));
}
// Out of line: inlined into the completions, GCC takes the error's copy
// out of the result's variant for an uninitialised read.
[[gnu::noinline]] Status control_status(const ControlError& error) { return map_control_error(error); }

template <typename T>
kiv::base::Result<T, Status> fail(const ControlError& error) {
  return kiv::base::err(control_status(error));
}

// The gRPC shim: the call's message, metadata and extensions (where the
// middleware put the caller) make the request; the answer goes back on it.
template <typename Req, typename Resp, typename Operation>
void serve(Unary<Req, Resp>& call, Operation operation) {
  GrpcRequest<Req> request{std::move(call.request), call.metadata(), call.extensions()};
  operation(std::move(request), [call](kiv::base::Result<Resp, Status> result) mutable {
    if (result) call.respond(*result);
    else call.fail(result.error());
  });
}

// A Control completion answered as the response built from its value.
template <typename Resp, typename T, typename Build>
kiv::daemon::ControlCompletion<T> answer_with(Reply<Resp> reply, Build build) {
  return [reply = std::move(reply), build = std::move(build)](kiv::daemon::ControlResult<T> result) {
    if (!result) {
      reply(fail<Resp>(result.error()));
      return;
    }
    auto built = [&]() -> kiv::base::Result<Resp, Status> {
      try {
        return build(*result);
      } catch (const std::bad_alloc&) {
        return fail<Resp>(Code::resource_exhausted, kiv::http::rpc::kOutOfMemory);
      }
    };
    reply(built());
  };
}

std::optional<std::string> present_device(bool has, const pb::DeviceRef& ref) {
  if (!has) return std::nullopt;
  return ref.device_id();
}

pb::ApiResource api_resource(std::string name, std::string kind, std::initializer_list<pb::ApiResourceOperation> operations) {
  pb::ApiResource resource;
  resource.set_name(std::move(name));
  resource.set_kind(std::move(kind));
  for (auto operation : operations) resource.add_operations(operation);
  return resource;
}

}  // namespace

// Health.

void HealthServiceGrpc::check(Unary<pb::CheckRequest, pb::CheckResponse> call) {
  serve(call, [this](auto request, auto reply) { check(std::move(request), std::move(reply)); });
}
void HealthServiceGrpc::check(GrpcRequest<pb::CheckRequest>, Reply<pb::CheckResponse> reply) {
  pb::CheckResponse response;
  response.set_status(pb::HEALTH_STATUS_SERVING);
  reply(response);
}

// Discovery.

void DiscoveryServiceGrpc::list_api_namespaces(Unary<pb::ListApiNamespacesRequest, pb::ListApiNamespacesResponse> call) {
  serve(call, [this](auto request, auto reply) { list_api_namespaces(std::move(request), std::move(reply)); });
}
void DiscoveryServiceGrpc::get_api_namespace(Unary<pb::GetApiNamespaceRequest, pb::GetApiNamespaceResponse> call) {
  serve(call, [this](auto request, auto reply) { get_api_namespace(std::move(request), std::move(reply)); });
}
void DiscoveryServiceGrpc::get_api_group_version(
    Unary<pb::GetApiGroupVersionRequest, pb::GetApiGroupVersionResponse> call) {
  serve(call, [this](auto request, auto reply) { get_api_group_version(std::move(request), std::move(reply)); });
}

void DiscoveryServiceGrpc::list_api_namespaces(GrpcRequest<pb::ListApiNamespacesRequest>,
                                               Reply<pb::ListApiNamespacesResponse> reply) {
  pb::ListApiNamespacesResponse response;
  response.add_namespaces()->set_name("kiv");
  reply(response);
}

void DiscoveryServiceGrpc::get_api_namespace(GrpcRequest<pb::GetApiNamespaceRequest> request,
                                             Reply<pb::GetApiNamespaceResponse> reply) {
  if (request.message.namespace_() != "kiv") {
    reply(fail<pb::GetApiNamespaceResponse>(Code::not_found, "unknown API namespace"));
    return;
  }
  pb::GetApiNamespaceResponse response;
  response.set_namespace_("kiv");
  for (const char* group : {"daemon", "runtime"}) {
    auto* added = response.add_groups();
    added->set_name(group);
    added->add_versions("v1");
  }
  reply(response);
}

void DiscoveryServiceGrpc::get_api_group_version(GrpcRequest<pb::GetApiGroupVersionRequest> request,
                                                 Reply<pb::GetApiGroupVersionResponse> reply) {
  const auto& message = request.message;
  if (message.namespace_() != "kiv") {
    reply(fail<pb::GetApiGroupVersionResponse>(Code::not_found, "unknown API namespace"));
    return;
  }
  bool daemon = message.group() == "daemon" && message.version() == "v1";
  bool runtime = message.group() == "runtime" && message.version() == "v1";
  if (!daemon && !runtime) {
    reply(fail<pb::GetApiGroupVersionResponse>(Code::not_found, "unknown KIV API group or version"));
    return;
  }
  pb::GetApiGroupVersionResponse response;
  response.set_namespace_(message.namespace_());
  response.set_group(message.group());
  response.set_version(message.version());
  using enum pb::ApiResourceOperation;
  if (daemon) {
    *response.add_resources() = api_resource("devices", "Device", {API_RESOURCE_OPERATION_LIST, API_RESOURCE_OPERATION_GET});
    reply(response);
    return;
  }
  auto classes = control_->list_runner_classes(std::nullopt);
  if (!classes) {
    reply(fail<pb::GetApiGroupVersionResponse>(std::move(classes).error()));
    return;
  }
  auto runners = api_resource("runners", "Runner", {API_RESOURCE_OPERATION_LIST, API_RESOURCE_OPERATION_GET});
  if (!classes->empty()) {
    runners.add_operations(API_RESOURCE_OPERATION_CREATE);
    runners.add_operations(API_RESOURCE_OPERATION_DELETE);
  }
  *response.add_resources() = std::move(runners);
  *response.add_resources() =
      api_resource("runnerclasses", "RunnerClass", {API_RESOURCE_OPERATION_LIST, API_RESOURCE_OPERATION_GET});
  *response.add_resources() = api_resource("runs", "Run",
                                           {API_RESOURCE_OPERATION_LIST, API_RESOURCE_OPERATION_GET,
                                            API_RESOURCE_OPERATION_CREATE, API_RESOURCE_OPERATION_DELETE});
  reply(response);
}

// Devices.

void DeviceServiceGrpc::list_devices(Unary<pb::ListDevicesRequest, pb::ListDevicesResponse> call) {
  serve(call, [this](auto request, auto reply) { list_devices(std::move(request), std::move(reply)); });
}
void DeviceServiceGrpc::get_device(Unary<pb::GetDeviceRequest, pb::GetDeviceResponse> call) {
  serve(call, [this](auto request, auto reply) { get_device(std::move(request), std::move(reply)); });
}

void DeviceServiceGrpc::list_devices(GrpcRequest<pb::ListDevicesRequest>, Reply<pb::ListDevicesResponse> reply) {
  auto devices = control_->list_devices();
  if (!devices) {
    reply(fail<pb::ListDevicesResponse>(std::move(devices).error()));
    return;
  }
  pb::ListDevicesResponse response;
  for (const auto& device : *devices) *response.add_devices() = domain::device(device);
  reply(response);
}

void DeviceServiceGrpc::get_device(GrpcRequest<pb::GetDeviceRequest> request, Reply<pb::GetDeviceResponse> reply) {
  const auto& message = request.message;
  if (!message.has_device() || message.device().device_id().empty()) {
    reply(fail<pb::GetDeviceResponse>(Code::invalid_argument, "device is required"));
    return;
  }
  const auto& id = message.device().device_id();
  auto device = control_->get_device(id);
  if (!device) {
    reply(fail<pb::GetDeviceResponse>(std::move(device).error()));
    return;
  }
  if (!*device) {
    reply(fail<pb::GetDeviceResponse>(Code::not_found, "unknown Device: " + id));
    return;
  }
  pb::GetDeviceResponse response;
  *response.mutable_device() = domain::device(**device);
  reply(response);
}

// Pairing.

namespace {

Status not_configured() { return pairing_status(kiv::daemon::PairingError::not_configured()); }

// The current system time plus `ttl`, unless that cannot be represented.
std::optional<google::protobuf::Timestamp> expiry(const kiv::base::Duration& ttl) {
  auto now = std::chrono::system_clock::now().time_since_epoch();
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now);
  std::int64_t nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(now - seconds).count() + ttl.nanos;
  std::int64_t total = seconds.count();
  if (ttl.secs > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
  if (__builtin_add_overflow(total, static_cast<std::int64_t>(ttl.secs), &total)) return std::nullopt;
  if (nanos >= 1'000'000'000) {
    nanos -= 1'000'000'000;
    if (__builtin_add_overflow(total, std::int64_t{1}, &total)) return std::nullopt;
  }
  // Timestamps end with the year 9999.
  if (total > 253'402'300'799) return std::nullopt;
  google::protobuf::Timestamp timestamp;
  timestamp.set_seconds(total);
  timestamp.set_nanos(static_cast<std::int32_t>(nanos));
  return timestamp;
}

}  // namespace

void PairingServiceGrpc::create_pairing_token(Unary<pb::CreatePairingTokenRequest, pb::CreatePairingTokenResponse> call) {
  serve(call, [this](auto request, auto reply) { create_pairing_token(std::move(request), std::move(reply)); });
}
void PairingServiceGrpc::pair_device(Unary<pb::PairDeviceRequest, pb::PairDeviceResponse> call) {
  serve(call, [this](auto request, auto reply) { pair_device(std::move(request), std::move(reply)); });
}
void PairingServiceGrpc::revoke_device_credential(
    Unary<pb::RevokeDeviceCredentialRequest, pb::RevokeDeviceCredentialResponse> call) {
  serve(call, [this](auto request, auto reply) { revoke_device_credential(std::move(request), std::move(reply)); });
}
void PairingServiceGrpc::set_paired_device_enabled(
    Unary<pb::SetPairedDeviceEnabledRequest, pb::SetPairedDeviceEnabledResponse> call) {
  serve(call, [this](auto request, auto reply) { set_paired_device_enabled(std::move(request), std::move(reply)); });
}
void PairingServiceGrpc::unpair_device(Unary<pb::UnpairDeviceRequest, pb::UnpairDeviceResponse> call) {
  serve(call, [this](auto request, auto reply) { unpair_device(std::move(request), std::move(reply)); });
}

void PairingServiceGrpc::create_pairing_token(GrpcRequest<pb::CreatePairingTokenRequest> request,
                                              Reply<pb::CreatePairingTokenResponse> reply) {
  using Resp = pb::CreatePairingTokenResponse;
  if (!pairing_) return reply(kiv::base::err(not_configured()));
  std::optional<kiv::base::Duration> ttl;
  if (request.message.has_ttl()) {
    ttl = domain::duration(request.message.ttl());
    if (!ttl) return reply(fail<Resp>(Code::invalid_argument, "ttl must be a non-negative protobuf Duration"));
  }
  auto who = caller(request.extensions);
  if (!who) return reply(kiv::base::err(who.error()));
  auto token = pairing_->issue_token(*who, ttl);
  if (!token) return reply(kiv::base::err(pairing_status(std::move(token).error())));
  Resp response;
  response.set_token(std::move(*token));
  if (ttl) {
    auto expires = expiry(*ttl);
    if (!expires) return reply(fail<Resp>(Code::internal, "token expiry cannot be represented"));
    *response.mutable_expires_at() = *expires;
  }
  reply(response);
}

void PairingServiceGrpc::pair_device(GrpcRequest<pb::PairDeviceRequest> request, Reply<pb::PairDeviceResponse> reply) {
  if (!pairing_) return reply(kiv::base::err(not_configured()));
  const auto& message = request.message;
  if (message.token().empty() || message.device_id().empty())
    return reply(fail<pb::PairDeviceResponse>(Code::invalid_argument, "token and device_id are required"));
  auto enrolled = pairing_->enroll(message.token(), message.device_id(), message.label());
  if (!enrolled) return reply(kiv::base::err(pairing_status(std::move(enrolled).error())));
  pb::PairDeviceResponse response;
  response.set_device_id(std::move(enrolled->device_id));
  response.set_device_credential(std::move(enrolled->device_credential));
  reply(response);
}

void PairingServiceGrpc::revoke_device_credential(GrpcRequest<pb::RevokeDeviceCredentialRequest> request,
                                                  Reply<pb::RevokeDeviceCredentialResponse> reply) {
  if (!pairing_) return reply(kiv::base::err(not_configured()));
  if (request.message.device_id().empty())
    return reply(fail<pb::RevokeDeviceCredentialResponse>(Code::invalid_argument, "device_id is required"));
  auto who = caller(request.extensions);
  if (!who) return reply(kiv::base::err(who.error()));
  auto revoked = pairing_->revoke_device_credentials(*who, request.message.device_id());
  if (!revoked) return reply(kiv::base::err(pairing_status(std::move(revoked).error())));
  pb::RevokeDeviceCredentialResponse response;
  response.set_revoked(*revoked);
  reply(response);
}

void PairingServiceGrpc::set_paired_device_enabled(GrpcRequest<pb::SetPairedDeviceEnabledRequest> request,
                                                   Reply<pb::SetPairedDeviceEnabledResponse> reply) {
  if (!pairing_) return reply(kiv::base::err(not_configured()));
  if (request.message.device_selector().empty())
    return reply(fail<pb::SetPairedDeviceEnabledResponse>(Code::invalid_argument, "device_selector is required"));
  auto who = caller(request.extensions);
  if (!who) return reply(kiv::base::err(who.error()));
  auto changed = pairing_->set_enabled(*who, request.message.device_selector(), request.message.enabled());
  if (!changed) return reply(kiv::base::err(pairing_status(std::move(changed).error())));
  pb::SetPairedDeviceEnabledResponse response;
  response.set_changed(*changed);
  reply(response);
}

void PairingServiceGrpc::unpair_device(GrpcRequest<pb::UnpairDeviceRequest> request,
                                       Reply<pb::UnpairDeviceResponse> reply) {
  if (!pairing_) return reply(kiv::base::err(not_configured()));
  if (request.message.device_selector().empty())
    return reply(fail<pb::UnpairDeviceResponse>(Code::invalid_argument, "device_selector is required"));
  auto who = caller(request.extensions);
  if (!who) return reply(kiv::base::err(who.error()));
  auto removed = pairing_->unpair(*who, request.message.device_selector());
  if (!removed) return reply(kiv::base::err(pairing_status(std::move(removed).error())));
  pb::UnpairDeviceResponse response;
  response.set_removed(*removed);
  reply(response);
}

// Runs.

namespace {

// A list of this many Runs or more gives its memory back once answered.
constexpr std::size_t kBigRunList = 256;

using kiv::api_client::protocol::grpc::client::kRunLeaseKey;

// The lease a command asks for its own Run: "kiv-run-lease: <seconds>",
// from 5 to 3600, given once; the same reading on every transport.
kiv::base::Result<std::optional<std::chrono::seconds>, std::string> run_lease(const kiv::http::rpc::Metadata& metadata) {
  if (kiv::http::headers_named(metadata.fields(), kRunLeaseKey).size() > 1)
    return kiv::base::err(std::string(kRunLeaseKey) + " must be given at most once");
  auto text = metadata.get(kRunLeaseKey);
  if (!text) return std::optional<std::chrono::seconds>();
  unsigned seconds = 0;
  auto [end, problem] = std::from_chars(text->data(), text->data() + text->size(), seconds);
  if (problem != std::errc() || end != text->data() + text->size() || seconds < 5 || seconds > 3600)
    return kiv::base::err(std::string(kRunLeaseKey) + " must be a whole number of seconds from 5 to 3600");
  return std::optional<std::chrono::seconds>(seconds);
}

}  // namespace

void RunServiceGrpc::create_run(Unary<pb::CreateRunRequest, pb::CreateRunResponse> call) {
  serve(call, [this](auto request, auto reply) { create_run(std::move(request), std::move(reply)); });
}
void RunServiceGrpc::list_runs(Unary<pb::ListRunsRequest, pb::ListRunsResponse> call) {
  serve(call, [this](auto request, auto reply) { list_runs(std::move(request), std::move(reply)); });
}
void RunServiceGrpc::get_run(Unary<pb::GetRunRequest, pb::GetRunResponse> call) {
  serve(call, [this](auto request, auto reply) { get_run(std::move(request), std::move(reply)); });
}
void RunServiceGrpc::stop_run(Unary<pb::StopRunRequest, pb::StopRunResponse> call) {
  serve(call, [this](auto request, auto reply) { stop_run(std::move(request), std::move(reply)); });
}

void RunServiceGrpc::create_run(GrpcRequest<pb::CreateRunRequest> request, Reply<pb::CreateRunResponse> reply) {
  auto who = caller(request.extensions);
  if (!who) return reply(kiv::base::err(who.error()));
  std::vector<kiv::resource::DeviceId> devices;
  for (const auto& ref : request.message.devices()) {
    auto id = kiv::resource::DeviceId::from_str(ref.device_id());
    if (!id) return reply(fail<pb::CreateRunResponse>(ControlError::invalid_argument("invalid Device ID")));
    devices.push_back(std::move(*id));
  }
  auto lease = run_lease(request.metadata);
  if (!lease) return reply(fail<pb::CreateRunResponse>(ControlError::invalid_argument(lease.error())));
  auto run = control_->create_run(*who, std::move(devices),
                                  {request.message.labels().begin(), request.message.labels().end()}, *lease);
  if (!run) return reply(fail<pb::CreateRunResponse>(std::move(run).error()));
  pb::CreateRunResponse response;
  *response.mutable_run() = domain::run(*run);
  reply(response);
}

void RunServiceGrpc::list_runs(GrpcRequest<pb::ListRunsRequest> request, Reply<pb::ListRunsResponse> reply) {
  auto who = caller(request.extensions);
  if (!who) return reply(kiv::base::err(who.error()));
  // A list is built whole: none while the answers this peer has not taken
  // yet fill its budgets.
  if (const auto* connection = request.extensions.get<kiv::http::ConnectionToken>();
      connection && !kiv::http::has_room(*connection))
    return reply(fail<pb::ListRunsResponse>(Code::resource_exhausted, std::string(kiv::http::kOverBudgetMessage)));
  auto runs = control_->list_runs(*who);
  if (!runs) return reply(fail<pb::ListRunsResponse>(std::move(runs).error()));
  const bool big = runs->size() >= kBigRunList;
  {
    pb::ListRunsResponse response;
    response.mutable_runs()->Reserve(static_cast<int>(runs->size()));
    for (auto& run : *runs) {
      *response.add_runs() = domain::run(run);
      run.labels.clear();  // each Run's labels held twice at most, one Run at a time
    }
    runs->clear();
    reply(std::move(response));
  }
  // The pages a list of thousands of Runs took go back to the system.
  if (big) ::malloc_trim(0);
}

void RunServiceGrpc::get_run(GrpcRequest<pb::GetRunRequest> request, Reply<pb::GetRunResponse> reply) {
  auto who = caller(request.extensions);
  if (!who) return reply(kiv::base::err(who.error()));
  if (!request.message.has_run() || request.message.run().run_id().empty())
    return reply(fail<pb::GetRunResponse>(Code::invalid_argument, "run is required"));
  auto run = control_->get_run(*who, request.message.run().run_id());
  if (!run) return reply(fail<pb::GetRunResponse>(std::move(run).error()));
  pb::GetRunResponse response;
  *response.mutable_run() = domain::run(*run);
  reply(response);
}

void RunServiceGrpc::stop_run(GrpcRequest<pb::StopRunRequest> request, Reply<pb::StopRunResponse> reply) {
  using Resp = pb::StopRunResponse;
  auto who = caller(request.extensions);
  if (!who) return reply(kiv::base::err(who.error()));
  const auto& message = request.message;
  int outcome = message.outcome();
  if (outcome < 0 || outcome > 3) return reply(fail<Resp>(Code::invalid_argument, "Run outcome is unknown"));
  if (!message.has_run() || message.run().run_id().empty())
    return reply(fail<Resp>(Code::invalid_argument, "run is required"));
  if (outcome == 0) return reply(fail<Resp>(ControlError::invalid_argument("Run outcome is required")));
  constexpr kiv::daemon::TerminalRunOutcome outcomes[] = {kiv::daemon::TerminalRunOutcome::Succeeded,
                                                          kiv::daemon::TerminalRunOutcome::Failed,
                                                          kiv::daemon::TerminalRunOutcome::Canceled};
  control_->stop_run(*who, message.run().run_id(), outcomes[outcome - 1],
                     answer_with<Resp, kiv::runs::Run>(std::move(reply), [](const kiv::runs::Run& run) {
                       Resp response;
                       *response.mutable_run() = domain::run(run);
                       return kiv::base::Result<Resp, Status>(std::move(response));
                     }));
}

// Runners.

void RunnerServiceGrpc::create_runner(Unary<pb::CreateRunnerRequest, pb::CreateRunnerResponse> call) {
  serve(call, [this](auto request, auto reply) { create_runner(std::move(request), std::move(reply)); });
}
void RunnerServiceGrpc::list_runners(Unary<pb::ListRunnersRequest, pb::ListRunnersResponse> call) {
  serve(call, [this](auto request, auto reply) { list_runners(std::move(request), std::move(reply)); });
}
void RunnerServiceGrpc::get_runner(Unary<pb::GetRunnerRequest, pb::GetRunnerResponse> call) {
  serve(call, [this](auto request, auto reply) { get_runner(std::move(request), std::move(reply)); });
}
void RunnerServiceGrpc::delete_runner(Unary<pb::DeleteRunnerRequest, pb::DeleteRunnerResponse> call) {
  serve(call, [this](auto request, auto reply) { delete_runner(std::move(request), std::move(reply)); });
}

namespace {

template <typename Resp>
kiv::base::Result<Resp, Status> with_runner(const kiv::runners::Runner& runner) {
  Resp response;
  *response.mutable_runner() = domain::runner(runner);
  return response;
}

}  // namespace

void RunnerServiceGrpc::create_runner(GrpcRequest<pb::CreateRunnerRequest> request,
                                      Reply<pb::CreateRunnerResponse> reply) {
  using Resp = pb::CreateRunnerResponse;
  auto who = caller(request.extensions);
  if (!who) return reply(kiv::base::err(who.error()));
  auto record = domain::create_runner(request.message);
  if (!record) return reply(fail<Resp>(std::move(record).error()));
  control_->create_runner(*who, std::move(*record),
                          answer_with<Resp, kiv::runners::Runner>(std::move(reply), with_runner<Resp>));
}

void RunnerServiceGrpc::list_runners(GrpcRequest<pb::ListRunnersRequest> request, Reply<pb::ListRunnersResponse> reply) {
  auto who = caller(request.extensions);
  if (!who) return reply(kiv::base::err(who.error()));
  auto runners = control_->list_runners(*who);
  if (!runners) return reply(fail<pb::ListRunnersResponse>(std::move(runners).error()));
  pb::ListRunnersResponse response;
  for (const auto& runner : *runners) *response.add_runners() = domain::runner(runner);
  reply(response);
}

void RunnerServiceGrpc::get_runner(GrpcRequest<pb::GetRunnerRequest> request, Reply<pb::GetRunnerResponse> reply) {
  using Resp = pb::GetRunnerResponse;
  auto who = caller(request.extensions);
  if (!who) return reply(kiv::base::err(who.error()));
  if (!request.message.has_runner() || request.message.runner().runner_id().empty())
    return reply(fail<Resp>(Code::invalid_argument, "runner is required"));
  auto runner = control_->get_runner(*who, request.message.runner().runner_id());
  if (!runner) return reply(fail<Resp>(std::move(runner).error()));
  reply(with_runner<Resp>(*runner));
}

void RunnerServiceGrpc::delete_runner(GrpcRequest<pb::DeleteRunnerRequest> request,
                                      Reply<pb::DeleteRunnerResponse> reply) {
  using Resp = pb::DeleteRunnerResponse;
  auto who = caller(request.extensions);
  if (!who) return reply(kiv::base::err(who.error()));
  const auto& message = request.message;
  if (!message.has_runner() || message.runner().runner_id().empty())
    return reply(fail<Resp>(Code::invalid_argument, "runner is required"));
  std::optional<kiv::base::Duration> grace;
  if (message.has_grace_period()) {
    grace = domain::duration(message.grace_period());
    if (!grace) return reply(fail<Resp>(ControlError::invalid_argument("duration is outside its valid range")));
  }
  control_->delete_runner(*who, message.runner().runner_id(), grace, message.force(),
                          answer_with<Resp, kiv::runners::Runner>(std::move(reply), with_runner<Resp>));
}

// RunnerClasses.

void RunnerClassServiceGrpc::list_runner_classes(Unary<pb::ListRunnerClassesRequest, pb::ListRunnerClassesResponse> call) {
  serve(call, [this](auto request, auto reply) { list_runner_classes(std::move(request), std::move(reply)); });
}
void RunnerClassServiceGrpc::get_runner_class(Unary<pb::GetRunnerClassRequest, pb::GetRunnerClassResponse> call) {
  serve(call, [this](auto request, auto reply) { get_runner_class(std::move(request), std::move(reply)); });
}

void RunnerClassServiceGrpc::list_runner_classes(GrpcRequest<pb::ListRunnerClassesRequest> request,
                                                 Reply<pb::ListRunnerClassesResponse> reply) {
  auto classes = control_->list_runner_classes(present_device(request.message.has_device(), request.message.device()));
  if (!classes) return reply(fail<pb::ListRunnerClassesResponse>(std::move(classes).error()));
  pb::ListRunnerClassesResponse response;
  for (const auto& runner_class : *classes) *response.add_runner_classes() = domain::runner_class(runner_class);
  reply(response);
}

void RunnerClassServiceGrpc::get_runner_class(GrpcRequest<pb::GetRunnerClassRequest> request,
                                              Reply<pb::GetRunnerClassResponse> reply) {
  using Resp = pb::GetRunnerClassResponse;
  const auto& message = request.message;
  if (!message.has_runner_class() || message.runner_class().runner_class().empty())
    return reply(fail<Resp>(Code::invalid_argument, "runner_class is required"));
  auto found = control_->get_runner_class(present_device(message.has_device(), message.device()),
                                          message.runner_class().runner_class());
  if (!found) return reply(fail<Resp>(std::move(found).error()));
  Resp response;
  *response.mutable_runner_class() = domain::runner_class(*found);
  reply(response);
}

Adapters Adapters::make(const std::shared_ptr<kiv::daemon::Control>& control,
                        const std::shared_ptr<kiv::daemon::Pairing>& pairing) {
  return {std::make_shared<HealthServiceGrpc>(),           std::make_shared<DiscoveryServiceGrpc>(control),
          std::make_shared<DeviceServiceGrpc>(control),    std::make_shared<PairingServiceGrpc>(pairing),
          std::make_shared<RunServiceGrpc>(control),       std::make_shared<RunnerServiceGrpc>(control),
          std::make_shared<RunnerClassServiceGrpc>(control)};
}

}  // namespace kiv::api_server
