#pragma once
// The daemon endpoint as this library names it: the API clients' grammar.

#include "kiv/api_client/protocol/grpc/client/endpoint.hpp"

namespace kiv::endpoint {

using ConnectEndpoint = kiv::api_client::protocol::grpc::client::ConnectEndpoint;
using EndpointParseError = kiv::api_client::protocol::grpc::client::EndpointParseError;

}  // namespace kiv::endpoint
