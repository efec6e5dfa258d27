#pragma once
// The daemon connector over the API clients: gRPC C++ connections, the
// daemon service wrappers and the Runner capability client.

#include "kiv/connector.hpp"

namespace kiv::client {

ConnectorPtr grpc_connector();

}  // namespace kiv::client
