#pragma once
// The common shape of a unary capability call on a routed transport.

#include <grpcpp/channel.h>
#include <grpcpp/client_context.h>
#include <grpcpp/completion_queue.h>
#include <grpcpp/support/async_unary_call.h>

#include <chrono>
#include <functional>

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
  if (const ::grpc::Status* refused = interruptible.refused()) return kiv::base::err(on_status(*refused));
  ::grpc::Status status = api::unary_status(invoke(stub, context, response));
  if (!status.ok()) return kiv::base::err(on_status(std::move(status)));
  return response;
}

// The same through the asynchronous stub (`start(stub, context, queue)`
// begins the call), cancelled once `cancelled` answers true: it is asked
// every few milliseconds while the call runs, and the call then ends
// CANCELLED (the server sees its stream reset).
template <typename Stub, typename Response, typename Start, typename OnStatus>
CapabilityResult<Response> call_unary_cancellable(const api::RoutedTransport& transport, Start&& start,
                                                  const std::function<bool()>& cancelled, OnStatus&& on_status) {
  constexpr auto kLook = std::chrono::milliseconds(20);
  ::grpc::ClientContext context;
  if (auto prepared = transport.prepare(context); !prepared) return kiv::base::err(on_status(std::move(prepared).error()));
  Stub stub(transport.channel());
  ::grpc::CompletionQueue queue;
  Response response;
  ::grpc::Status status;
  auto reader = start(stub, context, queue);
  reader->Finish(&response, &status, &response);
  bool cancelling = false;
  void* tag = nullptr;
  bool ok = false;
  for (;;) {
    const auto next = queue.AsyncNext(&tag, &ok, std::chrono::system_clock::now() + kLook);
    if (next != ::grpc::CompletionQueue::TIMEOUT) break;
    if (!cancelling && cancelled && cancelled()) {
      context.TryCancel();
      cancelling = true;
    }
  }
  queue.Shutdown();
  while (queue.Next(&tag, &ok)) {
  }
  status = api::unary_status(std::move(status));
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
