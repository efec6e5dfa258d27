#pragma once
// The common shape of a unary capability call on a routed transport.

#include <grpcpp/channel.h>
#include <grpcpp/client_context.h>

#include "kiv/client/runner/interrupts.hpp"
#include "kiv/client/runner/runner_client.hpp"

namespace kiv::client::runner::detail {

// Readiness, the route step, then the call through `invoke(stub, context,
// response)`; a failed status goes through `on_status`.
template <typename Stub, typename Response, typename Invoke, typename OnStatus>
CapabilityResult<Response> call_unary(const api::RoutedTransport& transport, Invoke&& invoke, OnStatus&& on_status) {
  ::grpc::ClientContext context;
  if (auto prepared = transport.prepare(context); !prepared) return kiv::base::err(on_status(std::move(prepared).error()));
  Stub stub(transport.channel());
  Response response;
  InterruptibleCall interruptible(context);
  ::grpc::Status status = api::unary_status(invoke(stub, context, response));
  if (!status.ok()) return kiv::base::err(on_status(std::move(status)));
  return response;
}

template <typename Stub, typename Response, typename Invoke>
CapabilityResult<Response> call_unary(const api::RoutedTransport& transport, Invoke&& invoke) {
  return call_unary<Stub, Response>(transport, std::forward<Invoke>(invoke),
                                    [](::grpc::Status status) { return capability_status(std::move(status)); });
}

void set_selector(pb::DisplaySelector* out, const DisplaySelector& selector);

}  // namespace kiv::client::runner::detail
