#include "connection_source.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>

#include "kiv/http/tcp_peer_user.hpp"

namespace kiv::http::detail {

namespace {

std::string user_source(uid_t uid) { return "user " + std::to_string(uid); }

std::string v4_text(in_addr address, int prefix) {
  std::uint32_t bits = ntohl(address.s_addr);
  if (prefix < 32) bits &= ~((std::uint32_t{1} << (32 - prefix)) - 1);
  address.s_addr = htonl(bits);
  char text[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &address, text, sizeof text);
  return prefix < 32 ? std::string(text) + "/" + std::to_string(prefix) : std::string(text);
}

std::string v6_text(in6_addr address, int prefix) {
  std::memset(address.s6_addr + prefix / 8, 0, 16 - prefix / 8);
  char text[INET6_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET6, &address, text, sizeof text);
  return std::string(text) + "/" + std::to_string(prefix);
}

}  // namespace

ConnectionSource connection_source(const Peer& peer, int fd) {
  ConnectionSource source;
  auto& groups = source.groups;
  if (peer.kind == Peer::Kind::unix_user) {
    groups[0] = user_source(peer.uid);
    return source;
  }
  if (peer.kind != Peer::Kind::tcp) return source;
  in_addr v4{};
  in6_addr v6{};
  bool is_v4 = ::inet_pton(AF_INET, peer.address.c_str(), &v4) == 1;
  if (!is_v4) {
    if (::inet_pton(AF_INET6, peer.address.c_str(), &v6) != 1) {
      groups[0] = peer.address;
      return source;
    }
    if (IN6_IS_ADDR_V4MAPPED(&v6)) {
      std::memcpy(&v4, v6.s6_addr + 12, 4);
      is_v4 = true;
    }
  }
  bool loopback = is_v4 ? (ntohl(v4.s_addr) >> 24) == 127 : IN6_IS_ADDR_LOOPBACK(&v6);
  if (loopback) {
    std::string user = "loopback";  // gone before it was looked up: all such share one user
    if (peer.tcp_uid) {
      user = user_source(*peer.tcp_uid);
    } else if (auto found = tcp_peer_user(fd)) {
      user = user_source(found.value());
    }
    if (is_v4) {
      groups[0] = user + " at " + v4_text(v4, 32);
      groups[1] = user + " at " + v4_text(v4, 24);
      groups[2] = user + " at " + v4_text(v4, 16);
    } else {
      groups[0] = user + " at ::1";
    }
    groups[3] = std::move(user);
    return source;
  }
  if (is_v4) {
    groups = {v4_text(v4, 32), v4_text(v4, 24), v4_text(v4, 16), std::string()};
    return source;
  }
  groups = {v6_text(v6, 64), v6_text(v6, 48), v6_text(v6, 32), std::string()};
  return source;
}

}  // namespace kiv::http::detail
