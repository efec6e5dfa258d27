#include "kiv/daemon/endpoints.hpp"

#include <netinet/in.h>

#include <cstring>

#include "kiv/endpoint/socket_address.hpp"

namespace kiv::daemon {

std::string BoundEndpoint::to_string() const {
  if (kind == Kind::Unix) return "unix://" + path.string();
  return "http://" + address;
}

std::optional<std::string> socket_address_text(const sockaddr* address, socklen_t length) {
  kiv::endpoint::SocketAddress socket;
  if (address->sa_family == AF_INET && length >= static_cast<socklen_t>(sizeof(sockaddr_in))) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
    socket.ip.family = kiv::endpoint::IpAddress::Family::V4;
    std::memcpy(socket.ip.bytes.data(), &v4->sin_addr, 4);
    socket.port = ntohs(v4->sin_port);
    return socket.to_string();
  }
  if (address->sa_family == AF_INET6 && length >= static_cast<socklen_t>(sizeof(sockaddr_in6))) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
    socket.ip.family = kiv::endpoint::IpAddress::Family::V6;
    std::memcpy(socket.ip.bytes.data(), &v6->sin6_addr, 16);
    socket.port = ntohs(v6->sin6_port);
    if (v6->sin6_scope_id == 0) return socket.to_string();
    return "[" + socket.ip.to_string() + "%" + std::to_string(v6->sin6_scope_id) + "]:" + std::to_string(socket.port);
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
