#include "connection_source.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>

#include "kiv/http/tcp_peer_user.hpp"

namespace kiv::http::detail {

namespace {

std::string user_source(uid_t uid) { return "user " + std::to_string(uid); }

}  // namespace

std::string connection_source(const Peer& peer, int fd) {
  if (peer.kind == Peer::Kind::unix_user) return user_source(peer.uid);
  if (peer.kind != Peer::Kind::tcp) return {};
  in_addr v4{};
  in6_addr v6{};
  bool is_v4 = ::inet_pton(AF_INET, peer.address.c_str(), &v4) == 1;
  if (!is_v4) {
    if (::inet_pton(AF_INET6, peer.address.c_str(), &v6) != 1) return peer.address;
    if (IN6_IS_ADDR_V4MAPPED(&v6)) {
      std::memcpy(&v4, v6.s6_addr + 12, 4);
      is_v4 = true;
    }
  }
  bool loopback = is_v4 ? (ntohl(v4.s_addr) >> 24) == 127 : IN6_IS_ADDR_LOOPBACK(&v6);
  if (loopback) {
    if (peer.tcp_uid) return user_source(*peer.tcp_uid);
    auto user = tcp_peer_user(fd);
    // Gone before it was looked up: all such share one source.
    return user ? user_source(user.value()) : "loopback";
  }
  char text[INET6_ADDRSTRLEN] = {};
  if (is_v4) {
    ::inet_ntop(AF_INET, &v4, text, sizeof text);
    return text;
  }
  std::memset(v6.s6_addr + 8, 0, 8);
  ::inet_ntop(AF_INET6, &v6, text, sizeof text);
  return std::string(text) + "/64";
}

}  // namespace kiv::http::detail
