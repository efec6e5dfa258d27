#include "kiv/api_server/runner_proxy.hpp"

#include <mutex>

#include "kiv/api_server/drain_gate.hpp"
#include "kiv/api_server/rest_error.hpp"

namespace kiv::api_server {

using kiv::http::Headers;
using kiv::http::rpc::Code;
using kiv::http::rpc::Status;

namespace {

constexpr const char* kRouteKeys[] = {"kiv-device-id", "kiv-run-id", "kiv-runner-class"};

Status unimplemented(const char* message) { return Status::with(Code::unimplemented, message); }

kiv::base::Result<std::optional<std::string>, Status> route_value(const Headers& headers, std::string_view key,
                                                                   bool required) {
  std::optional<std::string_view> value;
  int count = 0;
  for (const auto& field : headers)
    if (field.name == key) {
      if (++count == 1) value = field.value;
    }
  if (count > 1)
    return kiv::base::err(Status::with(Code::invalid_argument, std::string(key) + " metadata must appear at most once"));
  if (value && !is_visible_ascii(*value))
    return kiv::base::err(Status::with(Code::invalid_argument, std::string(key) + " metadata is not valid ASCII"));
  if (!value || value->empty()) {
    if (required) return kiv::base::err(Status::with(Code::invalid_argument, std::string(key) + " metadata is required"));
    return std::optional<std::string>();
  }
  return std::optional<std::string>(std::string(*value));
}

}  // namespace

StatusResult require_grpc_request(const kiv::http::RequestHead& head) {
  if (head.method != "POST") return kiv::base::err(unimplemented("proxied Runner gRPC methods require POST"));
  auto type = kiv::http::find_header(head.headers, "content-type");
  if (!type || type->empty()) return kiv::base::err(unimplemented("unknown HTTP resource"));
  if (!is_visible_ascii(*type))
    return kiv::base::err(Status::with(Code::invalid_argument, std::string(kHeaderNotVisibleAscii)));
  if (type->size() < 16 || !type->starts_with("application/grpc")) return kiv::base::err(unimplemented("unknown HTTP resource"));
  if (head.has_query) return kiv::base::err(unimplemented("proxied Runner gRPC method paths do not accept a query"));
  return kiv::base::Ok{};
}

kiv::base::Result<GrpcMethod, Status> grpc_method(std::string_view path) {
  if (path.empty()) path = "/";
  auto slash = path.find('/', 1);
  if (path[0] != '/' || slash == std::string_view::npos) return kiv::base::err(unimplemented("unknown gRPC method path"));
  auto service = path.substr(1, slash - 1);
  auto method = path.substr(slash + 1);
  if (service.empty() || method.empty() || method.find('/') != std::string_view::npos)
    return kiv::base::err(unimplemented("unknown gRPC method path"));
  return GrpcMethod{service, method};
}

StatusResult reject_daemon_namespace(std::string_view service) {
  if (service.starts_with("kiv.api.daemon.")) return kiv::base::err(unimplemented("unknown daemon gRPC method"));
  return kiv::base::Ok{};
}

kiv::base::Result<kiv::daemon::RunnerRoute, Status> runner_route(const Headers& headers) {
  auto device = route_value(headers, "kiv-device-id", false);
  if (!device) return kiv::base::err(device.error());
  auto run = route_value(headers, "kiv-run-id", false);
  if (!run) return kiv::base::err(run.error());
  auto runner_class = route_value(headers, "kiv-runner-class", true);
  if (!runner_class) return kiv::base::err(runner_class.error());
  return kiv::daemon::RunnerRoute{std::move(**runner_class), std::move(*device), std::move(*run)};
}

kiv::base::Result<RoutedCall, Status> check_routed_call(const kiv::http::RequestHead& head,
                                                        const kiv::http::Extensions& extensions) {
  if (auto refused = require_grpc_request(head); !refused) return kiv::base::err(refused.error());
  auto method = grpc_method(head.path);
  if (!method) return kiv::base::err(method.error());
  if (auto refused = reject_daemon_namespace(method->service); !refused) return kiv::base::err(refused.error());
  auto who = caller(extensions);
  if (!who) return kiv::base::err(who.error());
  auto route = runner_route(head.headers);
  if (!route) return kiv::base::err(route.error());
  return RoutedCall{std::move(*who), std::move(*route), std::move(*method)};
}

namespace {

bool route_or_credential(const kiv::http::Header& field) {
  if (field.name == "authorization") return true;
  for (const char* key : kRouteKeys)
    if (field.name == key) return true;
  return false;
}

}  // namespace

void strip_route_and_credential(Headers& headers) { std::erase_if(headers, route_or_credential); }

// Copied once, without what the Runner must not see.
kiv::http::OutgoingRequest runner_request(const kiv::http::RequestHead& head) {
  return kiv::http::outgoing_request(head, route_or_credential);
}

Status runner_transport_failed(std::string_view failure) {
  return Status::with(Code::unavailable, "Runner transport failed: " + std::string(failure));
}

Status run_ended(std::string why) { return Status::with(Code::cancelled, std::move(why)); }

// A Runner's one connection ends when the Runner ends, whether it died or
// the daemon stopped it.
Status runner_call_failed(const kiv::http::ClientSession& session, std::string_view failure) {
  if (session.ended()) return runner_transport_failed("the Runner ended (" + std::string(failure) + ")");
  return runner_transport_failed(failure);
}

namespace {

// One proxied call from its admission on: it holds the permit and the
// channel until the relay is over, answers the caller for the Runner's
// failures, and is cut when its Run ends.
class ProxiedCall final : public kiv::http::ForwardHooks, public std::enable_shared_from_this<ProxiedCall> {
 public:
  ProxiedCall(std::shared_ptr<kiv::http::Exchange> exchange, std::shared_ptr<kiv::http::ClientSession> session,
              kiv::daemon::RoutedOperation operation, std::shared_ptr<void> at_work)
      : exchange_(std::move(exchange)),
        session_(std::move(session)),
        operation_(std::move(operation)),
        at_work_(std::move(at_work)) {}

  void failed(const std::string& failure) override { answer_grpc_status(*exchange_, status_of(failure)); }
  // The permit, the channel and the drain's hold go as soon as the relay is over.
  void done(const std::optional<std::string>&) override {
    kiv::daemon::RoutedOperation operation;
    std::shared_ptr<void> at_work;
    {
      std::lock_guard lock(mutex_);
      operation = std::move(operation_);
      at_work = std::move(at_work_);
    }
  }
  // Cut after the Runner's head went out: the same status, as trailers.
  std::optional<Headers> late_trailers(const std::string& failure) override {
    return grpc_status_trailers(status_of(failure));
  }
  // An answer that waits for its caller keeps the Run a lease at most.
  void caller_turn(bool waiting) override {
    std::lock_guard lock(mutex_);
    if (operation_.permit) operation_.permit->caller_turn(waiting);
  }

  // A call whose Run ends is cut: the Runner's call is cancelled and the
  // caller told why. Before the relay begins: nobody else holds the call yet.
  void watch_run() {
    operation_.permit->on_stop([weak = weak_from_this()](std::string why) {
      if (auto call = weak.lock()) call->stop(std::move(why));
    });
  }

 private:
  void stop(std::string why) {
    {
      std::lock_guard lock(mutex_);
      if (!stopped_) stopped_ = std::move(why);
    }
    cut_relay();
  }
  Status status_of(const std::string& failure) {
    {
      std::lock_guard lock(mutex_);
      if (stopped_) return run_ended(*stopped_);
    }
    return runner_call_failed(*session_, failure);
  }

  std::shared_ptr<kiv::http::Exchange> exchange_;
  std::shared_ptr<kiv::http::ClientSession> session_;
  std::mutex mutex_;
  kiv::daemon::RoutedOperation operation_;
  std::shared_ptr<void> at_work_;  // the call is at work, for a drain
  std::optional<std::string> stopped_;  // why the call's Run ended while it was under way
};

}  // namespace

void RunnerGrpcProxy::forward(const std::shared_ptr<kiv::http::Exchange>& exchange) const {
  auto checked = check_routed_call(exchange->head(), exchange->extensions());
  if (!checked) {
    answer_grpc_status(*exchange, checked.error());
    return;
  }
  auto call = std::move(*checked);
  // The call is at work (for a drain) until its relay is over.
  std::shared_ptr<void> at_work;
  if (gate_ && call.route.run_id) at_work = gate_->routed(call.caller, *call.route.run_id, *exchange);
  control_->admit_routed_channel(
      call.caller, std::move(call.route), call.method.service, call.method.method,
      [exchange, at_work = std::move(at_work)](kiv::daemon::ControlResult<kiv::daemon::RoutedOperation> admitted) mutable {
        if (!admitted) {
          answer_grpc_status(*exchange, kiv::daemon::map_control_error(std::move(admitted).error()));
          return;
        }
        auto session = admitted->channel.session();
        if (!session) {
          answer_grpc_status(*exchange, runner_transport_failed("the Runner's connection is closed"));
          return;
        }
        // Read from the caller's head as it goes out: the relay holds the exchange.
        auto request = kiv::http::borrowed_request(
            std::shared_ptr<const kiv::http::RequestHead>(exchange, &exchange->head()), route_or_credential);
        auto proxied = std::make_shared<ProxiedCall>(exchange, session, std::move(*admitted), std::move(at_work));
        proxied->watch_run();
        kiv::http::forward(exchange, session, std::move(request), std::move(proxied));
      });
}

}  // namespace kiv::api_server
