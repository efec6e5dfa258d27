#pragma once
// The request a daemon service adapter takes, whichever road it came by:
// the message, its metadata and the extensions that carry the caller. The
// gRPC shims build it from the call; the REST handlers with
// build_grpc_request.

#include <functional>
#include <optional>
#include <utility>

#include "kiv/api_server/authentication.hpp"
#include "kiv/base/result.hpp"
#include "kiv/http/exchange.hpp"
#include "kiv/http/rpc.hpp"

namespace kiv::api_server {

template <typename M>
struct GrpcRequest {
  M message;
  kiv::http::rpc::Metadata metadata;
  kiv::http::Extensions extensions;
};

// One answer of an adapter operation: the response message or a status.
template <typename T>
using Reply = std::function<void(kiv::base::Result<T, kiv::http::rpc::Status>)>;

// The metadata a REST call carries: the first "authorization",
// "user-agent", "x-forwarded-for" and "x-real-ip" value each, when it is
// visible ASCII or tabs, and every "kiv-run-lease" value as it came;
// nothing else.
kiv::http::Headers rest_metadata(const kiv::http::Headers& headers);

template <typename M>
GrpcRequest<M> build_grpc_request(M message, const kiv::http::Headers& headers, std::optional<CallerId> caller) {
  GrpcRequest<M> request{std::move(message), kiv::http::rpc::Metadata(rest_metadata(headers)), {}};
  if (caller) request.extensions.insert(std::move(*caller));
  return request;
}

}  // namespace kiv::api_server
