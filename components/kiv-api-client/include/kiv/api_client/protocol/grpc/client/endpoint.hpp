#pragma once
// The daemon endpoint grammar under the API clients' names; it lives in
// kiv-endpoint, where parts of the program without gRPC read it too.

#include "kiv/endpoint/connect_endpoint.hpp"
#include "kiv/endpoint/uri.hpp"

namespace kiv::api_client::protocol::grpc::client {

using ConnectEndpoint = kiv::endpoint::ConnectEndpoint;
using EndpointParseError = kiv::endpoint::EndpointParseError;
using Authority = kiv::endpoint::Authority;
using ParsedUri = kiv::endpoint::ParsedUri;
using kiv::endpoint::parse_uri;

}  // namespace kiv::api_client::protocol::grpc::client
