#include "kiv/http/tcp_peer_user.hpp"

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <utility>

#include "kiv/base/unique_fd.hpp"

namespace kiv::http {
namespace {

using kiv::base::err;

// One end of the connection, as the kernel's tables hold it.
struct End {
  int family = 0;                  // AF_INET or AF_INET6
  std::uint32_t address[4] = {};   // network order, as in sockaddr_in(6)
  std::uint16_t port = 0;          // host order
};

bool read_end(const sockaddr_storage& storage, End& end) {
  if (storage.ss_family == AF_INET) {
    const auto& in = reinterpret_cast<const sockaddr_in&>(storage);
    end.family = AF_INET;
    end.address[0] = in.sin_addr.s_addr;
    end.port = ntohs(in.sin_port);
    return true;
  }
  if (storage.ss_family == AF_INET6) {
    const auto& in6 = reinterpret_cast<const sockaddr_in6&>(storage);
    end.family = AF_INET6;
    std::memcpy(end.address, &in6.sin6_addr, 16);
    end.port = ntohs(in6.sin6_port);
    return true;
  }
  return false;
}

std::string end_text(const End& end) {
  char text[INET6_ADDRSTRLEN] = {};
  ::inet_ntop(end.family, end.address, text, sizeof text);
  return (end.family == AF_INET6 ? "[" + std::string(text) + "]" : std::string(text)) + ":" + std::to_string(end.port);
}

const char* state_name(int state) {
  switch (state) {
    case TCP_ESTABLISHED: return "ESTABLISHED";
    case TCP_SYN_SENT: return "SYN-SENT";
    case TCP_SYN_RECV: return "SYN-RECV";
    case TCP_FIN_WAIT1: return "FIN-WAIT-1";
    case TCP_FIN_WAIT2: return "FIN-WAIT-2";
    case TCP_TIME_WAIT: return "TIME-WAIT";
    case TCP_CLOSE: return "CLOSE";
    case TCP_CLOSE_WAIT: return "CLOSE-WAIT";
    case TCP_LAST_ACK: return "LAST-ACK";
    case TCP_LISTEN: return "LISTEN";
    case TCP_CLOSING: return "CLOSING";
    default: return "unknown";
  }
}

// Once its process has closed it, a socket is an orphan: the kernel shows
// it with inode 0 and the user 0, whoever opened it. A socket still open in
// a process (its inode set) is that process's, whatever its state: one that
// sent its request and then shut its writing side is still its user's.
std::optional<std::string> ownerless(int state, unsigned long inode) {
  if (inode != 0) return std::nullopt;
  return std::string("the peer's socket is closed (") + state_name(state) + ", inode " + std::to_string(inode) +
         "): its user cannot be found";
}

// What one road found: the socket's owner; the socket without one, or no
// such socket in the tables (the answer, whatever the other road says); or
// nothing, with why.
struct Lookup {
  enum class Kind { found, ownerless, missing, unknown };
  Kind kind = Kind::unknown;
  uid_t uid = 0;
  std::string text;
  static Lookup found(uid_t uid) { return {Kind::found, uid, {}}; }
  static Lookup refused(std::string text) { return {Kind::ownerless, 0, std::move(text)}; }
  static Lookup missing(std::string text) { return {Kind::missing, 0, std::move(text)}; }
  static Lookup unknown(std::string text) { return {Kind::unknown, 0, std::move(text)}; }
};

kiv::base::Result<uid_t, std::string> result_of(Lookup lookup) {
  if (lookup.kind == Lookup::Kind::found) return lookup.uid;
  return err(std::move(lookup.text));
}

// Whether sock_diag has found a TCP socket in this process: then it serves
// TCP, and a socket it does not find is in no table (/proc/net/tcp shows
// the same ones). Before, its ENOENT may also mean the TCP handler is
// missing.
std::atomic<bool> sock_diag_finds_tcp{false};

// sock_diag: the one socket whose source is `from` and destination `to`,
// bound to no device or to `device` (an interface index) when it is set.
Lookup ask_sock_diag(const End& from, const End& to, unsigned device = 0) {
  kiv::base::UniqueFd socket(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
  if (!socket) return Lookup::unknown("sock_diag netlink: " + kiv::base::os_error_text(errno));
  timeval limit{1, 0};
  ::setsockopt(socket.get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  struct {
    nlmsghdr header;
    inet_diag_req_v2 request;
  } message{};
  message.header.nlmsg_len = sizeof message;
  message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  message.header.nlmsg_flags = NLM_F_REQUEST;
  message.request.sdiag_family = static_cast<std::uint8_t>(from.family);
  message.request.sdiag_protocol = IPPROTO_TCP;
  message.request.idiag_states = ~0u;
  message.request.id.idiag_sport = htons(from.port);
  message.request.id.idiag_dport = htons(to.port);
  std::memcpy(message.request.id.idiag_src, from.address, sizeof from.address);
  std::memcpy(message.request.id.idiag_dst, to.address, sizeof to.address);
  message.request.id.idiag_if = device;
  message.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
  message.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (::sendto(socket.get(), &message, sizeof message, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) < 0)
    return Lookup::unknown("sock_diag netlink: " + kiv::base::os_error_text(errno));
  alignas(nlmsghdr) char buffer[8192];
  ssize_t got;
  do {
    got = ::recv(socket.get(), buffer, sizeof buffer, 0);
  } while (got < 0 && errno == EINTR);
  if (got < 0) return Lookup::unknown("sock_diag netlink: " + kiv::base::os_error_text(errno));
  auto length = static_cast<unsigned>(got);
  for (auto* header = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(header, length); header = NLMSG_NEXT(header, length)) {
    if (header->nlmsg_type == NLMSG_ERROR) {
      const auto* failure = static_cast<const nlmsgerr*>(NLMSG_DATA(header));
      if (failure->error == -ENOENT && sock_diag_finds_tcp)
        return Lookup::missing("sock_diag netlink: no socket " + end_text(from) + " -> " + end_text(to) +
                               " is left: its user cannot be found");
      return Lookup::unknown("sock_diag netlink: " + kiv::base::os_error_text(-failure->error));
    }
    if (header->nlmsg_type != SOCK_DIAG_BY_FAMILY) continue;
    sock_diag_finds_tcp = true;
    const auto* found = static_cast<const inet_diag_msg*>(NLMSG_DATA(header));
    if (auto closed = ownerless(found->idiag_state, found->idiag_inode)) return Lookup::refused("sock_diag netlink: " + *closed);
    return Lookup::found(static_cast<uid_t>(found->idiag_uid));
  }
  return Lookup::unknown("sock_diag netlink: no answer");
}

// /proc/net/tcp and tcp6 print each address word as the hexadecimal value
// of its bytes in host order, and ports in host order.
bool same_end(const std::string& text, const End& end, bool six) {
  auto colon = text.find(':');
  if (colon == std::string::npos) return false;
  std::uint32_t words[4] = {};
  std::size_t count = six ? 4 : 1;
  if (colon != count * 8) return false;
  for (std::size_t i = 0; i < count; ++i) words[i] = static_cast<std::uint32_t>(std::stoul(text.substr(i * 8, 8), nullptr, 16));
  if (std::stoul(text.substr(colon + 1), nullptr, 16) != end.port) return false;
  if (!six) return end.family == AF_INET && words[0] == end.address[0];
  if (end.family == AF_INET6) return std::memcmp(words, end.address, 16) == 0;
  // An IPv4 end on an IPv6 socket: ::ffff:a.b.c.d
  return words[0] == 0 && words[1] == 0 && words[2] == htonl(0xffff) && words[3] == end.address[0];
}

Lookup search_proc(const End& from, const End& to) {
  std::string failures;
  for (bool six : {false, true}) {
    if (from.family == AF_INET6 && !six) continue;
    const char* file = six ? "/proc/net/tcp6" : "/proc/net/tcp";
    std::ifstream table(file);
    if (!table) {
      failures += std::string(failures.empty() ? "" : ", ") + file + " cannot be read";
      continue;
    }
    std::string line;
    std::getline(table, line);  // the heading
    while (std::getline(table, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
      if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode))
        continue;
      try {
        if (!same_end(local, from, six) || !same_end(remote, to, six)) continue;
        if (auto closed = ownerless(static_cast<int>(std::stoul(state, nullptr, 16)), std::stoul(inode)))
          return Lookup::refused(std::string(file) + ": " + *closed);
        return Lookup::found(static_cast<uid_t>(std::stoul(uid)));
      } catch (...) {
        continue;
      }
    }
  }
  return Lookup::unknown(failures.empty() ? std::string("/proc/net/tcp and /proc/net/tcp6 hold no such connection")
                                          : failures);
}

// The connection's two ends: ours and the peer's.
kiv::base::Result<std::pair<End, End>, std::string> ends_of(int fd) {
  sockaddr_storage local_address{}, peer_address{};
  socklen_t length = sizeof local_address;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local_address), &length) != 0)
    return err("the connection's own address is unknown: " + kiv::base::os_error_text(errno));
  length = sizeof peer_address;
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer_address), &length) != 0)
    return err("the connection's peer address is unknown: " + kiv::base::os_error_text(errno));
  End local, peer;
  if (!read_end(local_address, local) || !read_end(peer_address, peer))
    return err(std::string("the connection is not TCP over IPv4 or IPv6"));
  return std::pair{local, peer};
}

}  // namespace

kiv::base::Result<uid_t, std::string> tcp_peer_user_from_proc(int fd) {
  auto ends = ends_of(fd);
  if (!ends) return err(std::move(ends).error());
  return result_of(search_proc(ends->second, ends->first));
}

kiv::base::Result<uid_t, std::string> tcp_peer_user(int fd) {
  auto ends = ends_of(fd);
  if (!ends) return err(std::move(ends).error());
  const auto& [local, peer] = ends.value();
  // The peer's socket has the peer's address as its source.
  auto asked = ask_sock_diag(peer, local);
  // A socket bound to a device matches only when the device is named: on
  // loopback, that device. Gone, the tables are not searched again: with
  // thousands of connections in TIME-WAIT that takes milliseconds, for each
  // new connection of a churn.
  static const unsigned loopback = ::if_nametoindex("lo");
  if (asked.kind == Lookup::Kind::missing && loopback != 0) asked = ask_sock_diag(peer, local, loopback);
  if (asked.kind != Lookup::Kind::unknown) return result_of(std::move(asked));
  auto searched = search_proc(peer, local);
  if (searched.kind != Lookup::Kind::unknown) return result_of(std::move(searched));
  return err("no socket " + end_text(peer) + " -> " + end_text(local) + " was found (" + asked.text + "; " +
             searched.text + ")");
}

}  // namespace kiv::http
