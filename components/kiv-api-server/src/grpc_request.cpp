#include "kiv/api_server/grpc_request.hpp"

#include "kiv/api_client/protocol/grpc/client/metadata.hpp"
#include "kiv/api_server/rest_error.hpp"

namespace kiv::api_server {

using kiv::api_client::protocol::grpc::client::kRunLeaseKey;

kiv::http::Headers rest_metadata(const kiv::http::Headers& headers) {
  kiv::http::Headers metadata;
  for (std::string_view name : {"authorization", "user-agent", "x-forwarded-for", "x-real-ip"}) {
    auto value = kiv::http::find_header(headers, name);
    if (value && is_visible_ascii(*value)) metadata.push_back({std::string(name), std::string(*value)});
  }
  // Read by the adapter as a gRPC call's metadata is: every value as it came.
  for (auto& field : kiv::http::headers_named(headers, kRunLeaseKey))
    metadata.push_back({std::string(kRunLeaseKey), std::move(field.value)});
  return metadata;
}

}  // namespace kiv::api_server
