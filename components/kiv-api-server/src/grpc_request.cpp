#include "kiv/api_server/grpc_request.hpp"

#include "kiv/api_server/rest_error.hpp"

namespace kiv::api_server {

kiv::http::Headers rest_metadata(const kiv::http::Headers& headers) {
  kiv::http::Headers metadata;
  for (std::string_view name : {"authorization", "user-agent", "x-forwarded-for", "x-real-ip"}) {
    auto value = kiv::http::find_header(headers, name);
    if (value && is_visible_ascii(*value)) metadata.push_back({std::string(name), std::string(*value)});
  }
  return metadata;
}

}  // namespace kiv::api_server
