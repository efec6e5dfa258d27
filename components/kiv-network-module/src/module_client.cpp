#include "kiv/network/client_entries.hpp"

#include "kiv/endpoint/connect_endpoint.hpp"

namespace kiv::network {

namespace {

kiv::base::Result<std::string, std::string> parse_endpoint(std::string_view text) {
  auto endpoint = kiv::endpoint::ConnectEndpoint::from_str(text);
  if (!endpoint) return kiv::base::err(endpoint.error().to_string());
  return endpoint->to_string();
}

}  // namespace

extern const ClientEntries kClientEntries;
const ClientEntries kClientEntries{parse_endpoint};

}  // namespace kiv::network
