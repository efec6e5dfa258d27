#pragma once
// The Runner proxy: every call that names none of the daemon's services is
// a driver call for the caller's Runner. It checks the call, reads its
// route, has the control plane admit it and relays it unchanged, less the
// route metadata and the credential, on the admitted Runner's session. The
// operation permit is held until the relay is over; a call whose Run ends
// meanwhile is cut.

#include <memory>
#include <string>

#include "kiv/api_server/authentication.hpp"
#include "kiv/base/result.hpp"
#include "kiv/daemon/control.hpp"
#include "kiv/http/client.hpp"
#include "kiv/http/exchange.hpp"
#include "kiv/http/rpc.hpp"

namespace kiv::api_server {

using StatusResult = kiv::base::Status<kiv::http::rpc::Status>;

// The checks, usable on their own, with their texts.
StatusResult require_grpc_request(const kiv::http::RequestHead& head);
// Views into the path it was read from.
struct GrpcMethod {
  std::string_view service;
  std::string_view method;
};
kiv::base::Result<GrpcMethod, kiv::http::rpc::Status> grpc_method(std::string_view path);
StatusResult reject_daemon_namespace(std::string_view service);
// `kiv-device-id`, then `kiv-run-id`, then `kiv-runner-class` (required);
// an empty value counts as absent.
kiv::base::Result<kiv::daemon::RunnerRoute, kiv::http::rpc::Status> runner_route(const kiv::http::Headers& headers);

// What admission needs of a checked call.
struct RoutedCall {
  CallerId caller;
  kiv::daemon::RunnerRoute route;
  GrpcMethod method;
};
// The checks in order: POST with a gRPC content type and no query, a
// "/service/method" path outside the daemon's package, the caller, the
// route.
kiv::base::Result<RoutedCall, kiv::http::rpc::Status> check_routed_call(const kiv::http::RequestHead& head,
                                                                        const kiv::http::Extensions& extensions);

// The request for the Runner: as it came, less every value of the route
// keys and of `authorization`.
kiv::http::OutgoingRequest runner_request(const kiv::http::RequestHead& head);
void strip_route_and_credential(kiv::http::Headers& headers);

// A transport failure on the Runner's channel.
kiv::http::rpc::Status runner_transport_failed(std::string_view failure);
// The answer of a call cut because its Run ended meanwhile (CANCELLED, why).
kiv::http::rpc::Status run_ended(std::string why);

class DrainGate;

class RunnerGrpcProxy {
 public:
  // A call that names a Run holds `gate`'s drain for its connection.
  explicit RunnerGrpcProxy(std::shared_ptr<kiv::daemon::Control> control, std::shared_ptr<DrainGate> gate = nullptr)
      : control_(std::move(control)), gate_(std::move(gate)) {}
  // Answers refusals as trailers-only gRPC statuses; never fails otherwise.
  void forward(const std::shared_ptr<kiv::http::Exchange>& exchange) const;

 private:
  std::shared_ptr<kiv::daemon::Control> control_;
  std::shared_ptr<DrainGate> gate_;
};

}  // namespace kiv::api_server
