#include "kiv/api_server/rest_gateway.hpp"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/reflection.h>

#include <type_traits>

#include "body_reader.hpp"
#include "kiv/http/connection_token.hpp"
#include "kiv/api_proto/json.hpp"
#include "kiv/api_server/adapters.hpp"
#include "kiv/api_server/invoke_transports.hpp"
#include "kiv/api_server/path_router.hpp"
#include "kiv/api_server/rest_error.hpp"
#include "kiv/api_server/rest_routes.hpp"
#include "kiv/base/quote.hpp"

namespace kiv::api_server::rest {

using kiv::http::Exchange;
using kiv::http::rpc::Status;

namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

bool is_token(std::string_view text) {
  if (text.empty()) return false;
  for (unsigned char c : text)
    if (c <= 0x20 || c >= 0x7F || std::string_view("()<>@,;:\\\"/[]?={}").find(static_cast<char>(c)) != std::string_view::npos)
      return false;
  return true;
}

// "application/json", or an application type with the "+json" suffix;
// parameters allowed.
bool is_json_content_type(const kiv::http::RequestHead& head) {
  auto value = kiv::http::find_header(head.headers, "content-type");
  if (!value || !is_visible_ascii(*value)) return false;
  auto essence = trim(value->substr(0, value->find(';')));
  auto slash = essence.find('/');
  if (slash == std::string_view::npos) return false;
  auto type = essence.substr(0, slash);
  auto subtype = essence.substr(slash + 1);
  if (!is_token(type) || !is_token(subtype) || lower(type) != "application") return false;
  auto sub = lower(subtype);
  return sub == "json" || (sub.size() > 5 && sub.ends_with("+json"));
}

// The adapter's answer: the response as JSON, or the problem document.
template <typename Resp>
Reply<Resp> json_reply(std::shared_ptr<Exchange> exchange) {
  return answering_out_of_memory(exchange, [exchange](kiv::base::Result<Resp, Status> result) {
    if (!result) {
      answer_problem(*exchange, RestError::from(result.error()));
      return;
    }
    std::string body;
    auto written = kiv::api_proto::json::write(*result, body);
    if (!written) {
      answer_text(*exchange, 500, written.error());
      return;
    }
    answer_body(*exchange, 200, "application/json", std::move(body));
  });
}

template <typename Req, typename Resp, typename Adapter>
void call_adapter(const std::shared_ptr<Adapter>& adapter, void (Adapter::*operation)(GrpcRequest<Req>, Reply<Resp>),
                  const std::shared_ptr<Exchange>& exchange, Req message) {
  std::optional<CallerId> who;
  if (const auto* found = exchange->extensions().get<CallerId>()) who = *found;
  auto request = build_grpc_request(std::move(message), exchange->head().headers, std::move(who));
  if (const auto* connection = exchange->extensions().get<kiv::http::ConnectionToken>())
    request.extensions.insert(*connection);
  ((*adapter).*operation)(std::move(request), json_reply<Resp>(exchange));
}

// Path values fill the fields of the same names.
void apply_path_values(const PathValues& values, google::protobuf::Message& message) {
  const auto* descriptor = message.GetDescriptor();
  const auto* reflection = message.GetReflection();
  for (const auto& [name, value] : values)
    if (const auto* field = descriptor->FindFieldByName(name)) reflection->SetString(&message, field, value);
}

template <typename Req, typename Resp, typename Adapter>
PathHandler json_route(boost::asio::io_context& io, Source source, std::shared_ptr<Adapter> adapter,
                       void (Adapter::*operation)(GrpcRequest<Req>, Reply<Resp>)) {
  return [&io, source, adapter, operation](std::shared_ptr<Exchange> exchange, PathValues values) {
    const auto& head = exchange->head();
    if (source != Source::body) {
      Req message;
      auto read = kiv::api_proto::json::read_query(head.query, message);
      if (!read) {
        answer_text(*exchange, 400, "Failed to deserialize query string: " + read.error().message);
        return;
      }
      apply_path_values(values, message);
      call_adapter(adapter, operation, exchange, std::move(message));
      return;
    }
    if (!is_json_content_type(head)) {
      answer_text(*exchange, 415, "Expected request with `Content-Type: application/json`");
      return;
    }
    constexpr bool kPublic = std::is_same_v<Req, pb::PairDeviceRequest> || std::is_same_v<Req, pb::CheckRequest>;
    read_whole_body(io, exchange, {kPublic ? kPublicJsonBodyLimit : kJsonBodyLimit, kJsonBodyTime},
                    answering_out_of_memory(exchange, [exchange, adapter, operation](std::optional<BodyFailure> failure, std::string body) {
                      if (failure) {
                        std::string reason = failure->kind == BodyFailure::Kind::too_large ? "length limit exceeded"
                                             : failure->kind == BodyFailure::Kind::too_slow
                                                 ? "request body not received within 30 seconds"
                                                 : failure->text;
                        int status = failure->kind == BodyFailure::Kind::too_large     ? 413
                                     : failure->kind == BodyFailure::Kind::over_budget ? 503
                                                                                      : 400;
                        answer_text(*exchange, status, "Failed to buffer the request body: " + reason);
                        return;
                      }
                      Req message;
                      auto read = kiv::api_proto::json::read_body(body, message);
                      if (!read) {
                        if (read.error().kind == kiv::api_proto::json::ReadFailure::Syntax)
                          answer_text(*exchange, 400, "Failed to parse the request body as JSON: " + read.error().message);
                        else
                          answer_text(*exchange, 422,
                                      "Failed to deserialize the JSON body into the target type: " + read.error().message);
                        return;
                      }
                      call_adapter(adapter, operation, exchange, std::move(message));
                    }));
  };
}

// A resource named by the path's last value; the query is read as a GET
// route's, so that it holds nothing.
template <typename Req, typename Resp, typename Adapter>
PathHandler item_route(std::shared_ptr<Adapter> adapter, void (Adapter::*operation)(GrpcRequest<Req>, Reply<Resp>),
                       void (*name)(Req&, std::string)) {
  return [adapter, operation, name](std::shared_ptr<Exchange> exchange, PathValues values) {
    Req message;
    auto read = kiv::api_proto::json::read_query(exchange->head().query, message);
    if (!read) {
      answer_text(*exchange, 400, "Failed to deserialize query string: " + read.error().message);
      return;
    }
    name(message, std::move(values.back().second));
    call_adapter(adapter, operation, exchange, std::move(message));
  };
}

PathHandler item_handler(const Adapters& adapters, std::string_view method, std::string_view grpc_method) {
  const auto& m = grpc_method;
  if (m.ends_with("DeviceService/GetDevice"))
    return item_route<pb::GetDeviceRequest>(adapters.device, &DeviceServiceGrpc::get_device,
                                            [](pb::GetDeviceRequest& r, std::string id) {
                                              r.mutable_device()->set_device_id(std::move(id));
                                            });
  if (m.ends_with("RunService/GetRun"))
    return item_route<pb::GetRunRequest>(adapters.run, &RunServiceGrpc::get_run, [](pb::GetRunRequest& r, std::string id) {
      r.mutable_run()->set_run_id(std::move(id));
    });
  if (m.ends_with("RunService/StopRun") && method == "DELETE")
    return item_route<pb::StopRunRequest>(adapters.run, &RunServiceGrpc::stop_run, [](pb::StopRunRequest& r, std::string id) {
      r.mutable_run()->set_run_id(std::move(id));
      r.set_outcome(pb::RUN_OUTCOME_CANCELED);
    });
  if (m.ends_with("RunnerService/GetRunner"))
    return item_route<pb::GetRunnerRequest>(adapters.runner, &RunnerServiceGrpc::get_runner,
                                            [](pb::GetRunnerRequest& r, std::string id) {
                                              r.mutable_runner()->set_runner_id(std::move(id));
                                            });
  if (m.ends_with("RunnerService/DeleteRunner"))
    return item_route<pb::DeleteRunnerRequest>(adapters.runner, &RunnerServiceGrpc::delete_runner,
                                               [](pb::DeleteRunnerRequest& r, std::string id) {
                                                 r.mutable_runner()->set_runner_id(std::move(id));
                                               });
  if (m.ends_with("RunnerClassService/GetRunnerClass"))
    return item_route<pb::GetRunnerClassRequest>(adapters.runner_class, &RunnerClassServiceGrpc::get_runner_class,
                                                 [](pb::GetRunnerClassRequest& r, std::string id) {
                                                   r.mutable_runner_class()->set_runner_class(std::move(id));
                                                 });
  return nullptr;
}

}  // namespace

void register_authentication(RequirementBuilder& builder) {
  builder.add("GET", std::string(kWebSocketPath), Requirement::WebSocket);
  builder.add("GET", "/health", Requirement::Public);
  builder.add("POST", "/health", Requirement::Public);
  builder.add("GET", "/apis/kiv/daemon/v1/pairing/devices", Requirement::Public);
  builder.add("POST", "/apis/kiv/daemon/v1/pairing/devices", Requirement::Public);
}

kiv::http::Route router(RestState state, kiv::http::Route fallback) {
  auto adapters = Adapters::make(state.control, state.authenticator.pairing());
  auto& io = *state.io;
  auto routes = std::make_shared<PathRouter>();
  auto handler_of = [&](const Route& route) -> PathHandler {
    const auto& m = route.grpc_method;
    auto source = route.source;
    if (route.source == Source::raw_invoke) return raw_invoke_handler(state);
    if (route.source == Source::websocket) return websocket_handler(state);
    if (route.source == Source::item) return item_handler(adapters, route.method, m);
    if (m.ends_with("PairingService/CreatePairingToken")) return json_route(io, source, adapters.pairing, &PairingServiceGrpc::create_pairing_token);
    if (m.ends_with("PairingService/PairDevice")) return json_route(io, source, adapters.pairing, &PairingServiceGrpc::pair_device);
    if (m.ends_with("PairingService/RevokeDeviceCredential"))
      return json_route(io, source, adapters.pairing, &PairingServiceGrpc::revoke_device_credential);
    if (m.ends_with("PairingService/SetPairedDeviceEnabled"))
      return json_route(io, source, adapters.pairing, &PairingServiceGrpc::set_paired_device_enabled);
    if (m.ends_with("PairingService/UnpairDevice")) return json_route(io, source, adapters.pairing, &PairingServiceGrpc::unpair_device);
    if (m.ends_with("DiscoveryService/ListApiNamespaces"))
      return json_route(io, source, adapters.discovery, &DiscoveryServiceGrpc::list_api_namespaces);
    if (m.ends_with("DiscoveryService/GetApiNamespace")) return json_route(io, source, adapters.discovery, &DiscoveryServiceGrpc::get_api_namespace);
    if (m.ends_with("DiscoveryService/GetApiGroupVersion"))
      return json_route(io, source, adapters.discovery, &DiscoveryServiceGrpc::get_api_group_version);
    if (m.ends_with("HealthService/Check")) return json_route(io, source, adapters.health, &HealthServiceGrpc::check);
    if (m.ends_with("DeviceService/ListDevices")) return json_route(io, source, adapters.device, &DeviceServiceGrpc::list_devices);
    if (m.ends_with("DeviceService/GetDevice")) return json_route(io, source, adapters.device, &DeviceServiceGrpc::get_device);
    if (m.ends_with("RunService/CreateRun")) return json_route(io, source, adapters.run, &RunServiceGrpc::create_run);
    if (m.ends_with("RunService/ListRuns")) return json_route(io, source, adapters.run, &RunServiceGrpc::list_runs);
    if (m.ends_with("RunService/GetRun")) return json_route(io, source, adapters.run, &RunServiceGrpc::get_run);
    if (m.ends_with("RunService/StopRun")) return json_route(io, source, adapters.run, &RunServiceGrpc::stop_run);
    if (m.ends_with("RunnerService/CreateRunner")) return json_route(io, source, adapters.runner, &RunnerServiceGrpc::create_runner);
    if (m.ends_with("RunnerService/ListRunners")) return json_route(io, source, adapters.runner, &RunnerServiceGrpc::list_runners);
    if (m.ends_with("RunnerService/GetRunner")) return json_route(io, source, adapters.runner, &RunnerServiceGrpc::get_runner);
    if (m.ends_with("RunnerService/DeleteRunner")) return json_route(io, source, adapters.runner, &RunnerServiceGrpc::delete_runner);
    if (m.ends_with("RunnerClassService/ListRunnerClasses"))
      return json_route(io, source, adapters.runner_class, &RunnerClassServiceGrpc::list_runner_classes);
    if (m.ends_with("RunnerClassService/GetRunnerClass"))
      return json_route(io, source, adapters.runner_class, &RunnerClassServiceGrpc::get_runner_class);
    return nullptr;
  };
  for (const auto& route : kRoutes) routes->add(route.method, route.path, handler_of(route));
  // A path of no route is a gRPC method's, or the Runner proxy's; a caller
  // that does not speak gRPC is told it names nothing.
  routes->set_fallback([fallback = std::move(fallback)](std::shared_ptr<Exchange> exchange) {
    if (is_grpc_content_type(exchange->head())) return fallback(std::move(exchange));
    answer_problem(*exchange, {404, "not_found", "no resource at " + kiv::base::lossy_utf8(exchange->head().path)});
  });
  return [routes](std::shared_ptr<Exchange> exchange) {
    try {
      routes->route(exchange);
    } catch (const std::bad_alloc&) {
      answer_out_of_memory(*exchange);
    }
  };
}

}  // namespace kiv::api_server::rest
