#include "kiv/daemon/endpoints.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>

namespace kiv::daemon {

std::string BoundEndpoint::to_string() const {
  if (kind == Kind::Unix) return "unix://" + path.string();
  return "http://" + address;
}

std::optional<std::string> socket_address_text(const sockaddr* address, socklen_t length) {
  char text[INET6_ADDRSTRLEN] = {};
  if (address->sa_family == AF_INET && length >= static_cast<socklen_t>(sizeof(sockaddr_in))) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
    if (!::inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text)) return std::nullopt;
    return std::string(text) + ":" + std::to_string(ntohs(v4->sin_port));
  }
  if (address->sa_family == AF_INET6 && length >= static_cast<socklen_t>(sizeof(sockaddr_in6))) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
    if (!::inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text)) return std::nullopt;
    std::string scope = v6->sin6_scope_id != 0 ? "%" + std::to_string(v6->sin6_scope_id) : "";
    return "[" + std::string(text) + scope + "]:" + std::to_string(ntohs(v6->sin6_port));
  }
  return std::nullopt;
}

std::optional<BoundEndpoint> discovery_endpoint(const std::vector<BoundEndpoint>& endpoints) {
  for (const auto& endpoint : endpoints)
    if (endpoint.kind == BoundEndpoint::Kind::Unix) return endpoint;
  for (const auto& endpoint : endpoints)
    if (endpoint.kind == BoundEndpoint::Kind::Loopback) return endpoint;
  return std::nullopt;
}

}  // namespace kiv::daemon
