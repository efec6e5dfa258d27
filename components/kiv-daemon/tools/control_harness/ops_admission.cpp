// Routed admission through the harness: admit, release, and one health
// check on an admitted channel.
#include "grpc/health/v1/health.pb.h"
#include "harness.hpp"
#include "kiv/api_proto/codec.hpp"
#include "kiv/http/rpc_client.hpp"
#include "daemon/run_call.hpp"
#include "supervisor/accounting.hpp"

namespace harness {

namespace {

std::optional<kiv::daemon::RunnerChannel> held_channel(Harness& h, const Json& request) {
  auto permit = integer_argument(request, "permit");
  if (!permit) throw ArgumentError{"argument `permit` is required"};
  std::lock_guard lock(h.permits_mutex);
  auto found = h.permits.find(static_cast<std::uint64_t>(*permit));
  if (found == h.permits.end()) return std::nullopt;
  return found->second.channel;
}

}  // namespace

void add_admission_operations(Operations& operations) {
  operations["admit"] = [](Harness& h, const Json& request, Reply reply) {
    kiv::daemon::RunnerRoute route{text_argument(request, "runner_class"), optional_text(request, "device_id"),
                                   optional_text(request, "run_id")};
    h.daemon->admit_routed_channel(
        caller_argument(request), std::move(route), "grpc.health.v1.Health", "Check",
        [&h, reply](kiv::daemon::ControlResult<kiv::daemon::RoutedOperation> admitted) {
          if (!admitted) return reply.error(admitted.error().to_string(), code_of(admitted.error()));
          auto operation = std::move(admitted).value();
          const kiv::daemon::OperationPermit* held = operation.permit.get();
          if (const auto* on_run = dynamic_cast<const kiv::daemon::RunCallPermit*>(held)) held = &on_run->runner();
          const auto* permit = dynamic_cast<const kiv::daemon::RunnerPermit*>(held);
          std::string runner_id = permit ? permit->runner_id() : std::string();
          std::uint64_t number;
          {
            std::lock_guard lock(h.permits_mutex);
            number = ++h.next_permit;
            h.permits.emplace(number, std::move(operation));
          }
          reply.ok(Json{{"permit", number}, {"runner_id", runner_id}});
        });
  };
  operations["release"] = [](Harness& h, const Json& request, Reply reply) {
    auto permit = integer_argument(request, "permit");
    if (!permit) throw ArgumentError{"argument `permit` is required"};
    std::optional<kiv::daemon::RoutedOperation> released;
    {
      std::lock_guard lock(h.permits_mutex);
      auto found = h.permits.find(static_cast<std::uint64_t>(*permit));
      if (found == h.permits.end()) return reply.error("unknown permit");
      released = std::move(found->second);
      h.permits.erase(found);
    }
    released.reset();  // outside the lock: the permit's release may stop a Runner
    reply.ok(true);
  };
  operations["call_health"] = [](Harness& h, const Json& request, Reply reply) {
    auto channel = held_channel(h, request);
    if (!channel) return reply.error("unknown permit");
    auto session = channel->session();
    if (!session) return reply.error("the Runner's channel has no session");
    kiv::http::rpc::unary_call(session, "/grpc.health.v1.Health/Check", std::string(), {},
                               [reply, channel](kiv::http::rpc::UnaryResult answer) {
                                 if (!answer.status.ok())
                                   return reply.error(answer.status.message, static_cast<int>(answer.status.code));
                                 auto response =
                                     kiv::api_proto::decode_as<grpc::health::v1::HealthCheckResponse>(answer.message);
                                 if (!response) return reply.error(response.error().message);
                                 reply.ok(static_cast<int>(response->status()));
                               });
  };
}

}  // namespace harness
