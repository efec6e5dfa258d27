#include "kiv/http/health.hpp"

#include <map>

#include "grpc/health/v1/health.pb.h"
#include "kiv/http/rpc_calls.hpp"

namespace kiv::http {

namespace {
namespace hv1 = ::grpc::health::v1;
using WatchCall = rpc::ServerStreamCall<hv1::HealthCheckRequest, hv1::HealthCheckResponse>;
}  // namespace

struct HealthServer::State : std::enable_shared_from_this<HealthServer::State> {
  struct Watcher {
    std::shared_ptr<WatchCall> call;
    std::string service;
  };
  std::mutex mutex;
  std::map<std::string, Serving> table{{"", Serving::serving}};
  std::map<std::uint64_t, Watcher> watchers;
  std::uint64_t next_id = 0;

  Serving status_of(const std::string& service) {
    auto it = table.find(service);
    return it == table.end() ? Serving::service_unknown : it->second;
  }
};

namespace {

void send_status(WatchCall& call, HealthServer::Serving status) {
  hv1::HealthCheckResponse response;
  response.set_status(static_cast<hv1::HealthCheckResponse::ServingStatus>(status));
  call.send(response);
}

}  // namespace

HealthServer::HealthServer() : rpc::ServiceServer(kServiceName, rpc::Limits{}), state_(std::make_shared<State>()) {
  auto state = state_;
  add_method({"/grpc.health.v1.Health/Check", Shape::unary, [state](std::shared_ptr<rpc::ServerCall> call) {
                rpc::run_unary<hv1::HealthCheckRequest, hv1::HealthCheckResponse>(
                    std::move(call), [state](rpc::UnaryCall<hv1::HealthCheckRequest, hv1::HealthCheckResponse> c) {
                      std::optional<Serving> status;
                      {
                        std::lock_guard lock(state->mutex);
                        auto it = state->table.find(c.request.service());
                        if (it != state->table.end()) status = it->second;
                      }
                      if (!status) {
                        c.fail(rpc::Status::with(rpc::Code::not_found, "unknown service " + c.request.service()));
                        return;
                      }
                      hv1::HealthCheckResponse response;
                      response.set_status(static_cast<hv1::HealthCheckResponse::ServingStatus>(*status));
                      c.respond(response);
                    });
              }});
  add_method({"/grpc.health.v1.Health/Watch", Shape::server_streaming, [state](std::shared_ptr<rpc::ServerCall> call) {
                rpc::run_server_streaming<hv1::HealthCheckRequest, hv1::HealthCheckResponse>(
                    std::move(call), [state](WatchCall c) {
                      auto watch = std::make_shared<WatchCall>(std::move(c));
                      std::uint64_t id = 0;
                      {
                        std::lock_guard lock(state->mutex);
                        id = state->next_id++;
                        state->watchers[id] = {watch, watch->request.service()};
                        send_status(*watch, state->status_of(watch->request.service()));
                      }
                      std::weak_ptr<State> weak = state;
                      watch->cancellation().on_cancel([weak, id] {
                        if (auto alive = weak.lock()) {
                          std::lock_guard lock(alive->mutex);
                          alive->watchers.erase(id);
                        }
                      });
                    });
              }});
}

void HealthServer::set_status(const std::string& service, Serving status) const {
  std::lock_guard lock(state_->mutex);
  auto& entry = state_->table[service];
  bool changed = entry != status;
  entry = status;
  if (!changed) return;
  for (auto& [id, watcher] : state_->watchers)
    if (watcher.service == service) send_status(*watcher.call, status);
}

}  // namespace kiv::http
