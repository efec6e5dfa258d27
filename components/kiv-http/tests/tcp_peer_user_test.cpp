// The user of a loopback connection's other end, by the kernel's tables.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "kiv/base/unique_fd.hpp"
#include "kiv/http/tcp_peer_user.hpp"

namespace kiv::http {
namespace {

using kiv::base::UniqueFd;
using Lookup = kiv::base::Result<uid_t, std::string> (*)(int);

// A listener on the loopback address of `family` and its address.
struct Listener {
  UniqueFd fd;
  sockaddr_storage address{};
  socklen_t length = sizeof address;
};

Listener listen_loopback(int family) {
  Listener listener;
  listener.fd = UniqueFd(::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (family == AF_INET) {
    auto* in = reinterpret_cast<sockaddr_in*>(&listener.address);
    in->sin_family = AF_INET;
    in->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    listener.length = sizeof *in;
  } else {
    auto* in6 = reinterpret_cast<sockaddr_in6*>(&listener.address);
    in6->sin6_family = AF_INET6;
    in6->sin6_addr = in6addr_loopback;
    listener.length = sizeof *in6;
  }
  EXPECT_EQ(::bind(listener.fd.get(), reinterpret_cast<sockaddr*>(&listener.address), listener.length), 0);
  EXPECT_EQ(::listen(listener.fd.get(), 4), 0);
  ::getsockname(listener.fd.get(), reinterpret_cast<sockaddr*>(&listener.address), &listener.length);
  return listener;
}

UniqueFd connect_to(const Listener& listener, int family) {
  UniqueFd client(::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0));
  EXPECT_EQ(::connect(client.get(), reinterpret_cast<const sockaddr*>(&listener.address), listener.length), 0);
  return client;
}

TEST(TcpPeerUser, FindsOurOwnPeersBothWays) {
  for (int family : {AF_INET, AF_INET6}) {
    auto listener = listen_loopback(family);
    auto client = connect_to(listener, family);
    UniqueFd accepted(::accept4(listener.fd.get(), nullptr, nullptr, SOCK_CLOEXEC));
    ASSERT_TRUE(accepted.valid());
    for (Lookup lookup : {&tcp_peer_user, &tcp_peer_user_from_proc}) {
      for (int fd : {accepted.get(), client.get()}) {
        auto user = lookup(fd);
        ASSERT_TRUE(user.ok()) << family << ": " << user.error();
        EXPECT_EQ(user.value(), ::geteuid());
      }
    }
  }
}

TEST(TcpPeerUser, FindsAPeerOfAnotherUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
  constexpr uid_t kNobody = 65534;
  auto listener = listen_loopback(AF_INET);
  int done[2];
  ASSERT_EQ(::pipe2(done, O_CLOEXEC), 0);
  pid_t child = ::fork();
  if (child == 0) {
    ::close(done[1]);
    if (::setresgid(kNobody, kNobody, kNobody) != 0 || ::setresuid(kNobody, kNobody, kNobody) != 0) ::_exit(2);
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&listener.address), listener.length) != 0) ::_exit(3);
    char byte;
    (void)::read(done[0], &byte, 1);  // stays connected until the parent has looked
    ::_exit(0);
  }
  ::close(done[0]);
  UniqueFd release(done[1]);  // the child ends once this closes
  UniqueFd accepted(::accept4(listener.fd.get(), nullptr, nullptr, SOCK_CLOEXEC));
  for (Lookup lookup : {&tcp_peer_user, &tcp_peer_user_from_proc}) {
    auto user = lookup(accepted.get());
    EXPECT_EQ(user.ok() ? user.value() : uid_t(-1), kNobody) << (user.ok() ? "" : user.error());
  }
  release.reset();
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_EQ(status, 0);
}

// The state /proc/net/tcp(6) shows for the socket from `port` to `remote`,
// or -1. Both ports: an ephemeral port may be another connection's too.
int state_of_port(std::uint16_t port, std::uint16_t remote) {
  for (const char* file : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::FILE* table = std::fopen(file, "r");
    if (!table) continue;
    char line[512];
    std::fgets(line, sizeof line, table);  // the heading
    int found = -1;
    while (found < 0 && std::fgets(line, sizeof line, table)) {
      char local[64] = {};
      char peer[64] = {};
      unsigned state = 0;
      if (std::sscanf(line, "%*s %63s %63s %x", local, peer, &state) != 3) continue;
      const char* colon = std::strrchr(local, ':');
      const char* peer_colon = std::strrchr(peer, ':');
      if (colon && peer_colon && std::strtoul(colon + 1, nullptr, 16) == port &&
          std::strtoul(peer_colon + 1, nullptr, 16) == remote)
        found = static_cast<int>(state);
    }
    std::fclose(table);
    if (found >= 0) return found;
  }
  return -1;
}

std::uint16_t port_of(int fd) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  if (address.ss_family == AF_INET) return ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port);
  return ntohs(reinterpret_cast<sockaddr_in6*>(&address)->sin6_port);
}

bool becomes(std::uint16_t port, std::uint16_t remote, int state) {
  for (int i = 0; i < 2000; ++i) {
    if (state_of_port(port, remote) == state) return true;
    ::usleep(5000);
  }
  return false;
}

// A loopback connection whose peer sent its request, then closed its
// socket or only shut its writing side before the lookup.
struct EndedPeer {
  Listener listener;
  UniqueFd client;  // empty once closed
  UniqueFd accepted;
};

// How the peer's socket ends up once it sent its last byte.
struct Ending {
  const char* name;
  int state;
  bool stuck_data;  // it filled the windows first: its FIN stays unsent
};
const Ending kEndings[] = {{"FIN-WAIT-2", TCP_FIN_WAIT2, false}, {"FIN-WAIT-1", TCP_FIN_WAIT1, true}};

void end_peer(EndedPeer& peer, int family, const Ending& ending, bool close) {
  peer.listener = listen_loopback(family);
  if (ending.stuck_data) {
    int small = 4096;  // accepted sockets inherit it: the peer's data stops coming
    ::setsockopt(peer.listener.fd.get(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  }
  peer.client = connect_to(peer.listener, family);
  std::uint16_t port = port_of(peer.client.get());
  std::uint16_t remote = port_of(peer.listener.fd.get());
  peer.accepted = UniqueFd(::accept4(peer.listener.fd.get(), nullptr, nullptr, SOCK_CLOEXEC));
  ASSERT_TRUE(peer.accepted.valid());
  if (ending.stuck_data) {
    ::fcntl(peer.client.get(), F_SETFL, O_NONBLOCK);
    std::string data(1 << 16, 'x');
    while (::send(peer.client.get(), data.data(), data.size(), MSG_NOSIGNAL) > 0) {
    }
  } else {
    ASSERT_EQ(::send(peer.client.get(), "GET / HTTP/1.1\r\n\r\n", 18, 0), 18);
  }
  if (close) peer.client.reset();
  else ::shutdown(peer.client.get(), SHUT_WR);
  ASSERT_TRUE(becomes(port, remote, ending.state)) << ending.name << ": " << state_of_port(port, remote);
}

// A peer that sent its request and closed before it was looked up: its
// socket belongs to no process any more and the kernel shows it with user
// 0. Whoever opened it, it is no one's.
TEST(TcpPeerUser, APeerSocketClosedBeforeTheLookupHasNoUser) {
  for (const auto& c : kEndings) {
    for (int family : {AF_INET, AF_INET6}) {
      EndedPeer peer;
      end_peer(peer, family, c, true);
      if (::testing::Test::HasFatalFailure()) return;
      for (Lookup lookup : {&tcp_peer_user, &tcp_peer_user_from_proc}) {
        auto user = lookup(peer.accepted.get());
        ASSERT_FALSE(user.ok()) << c.name << " " << family << ": served as user " << user.value();
        EXPECT_TRUE(user.error().ends_with(std::string("the peer's socket is closed (") + c.name +
                                           ", inode 0): its user cannot be found"))
            << user.error();
      }
    }
  }
}

// A peer that sent its request and shut only its writing side still holds
// its socket: whatever the state, the socket's owner is the peer's user.
TEST(TcpPeerUser, AHalfClosedPeerSocketIsStillItsUsers) {
  for (const auto& c : kEndings) {
    for (int family : {AF_INET, AF_INET6}) {
      EndedPeer peer;
      end_peer(peer, family, c, false);
      if (::testing::Test::HasFatalFailure()) return;
      for (Lookup lookup : {&tcp_peer_user, &tcp_peer_user_from_proc}) {
        auto user = lookup(peer.accepted.get());
        ASSERT_TRUE(user.ok()) << c.name << " " << family << ": " << user.error();
        EXPECT_EQ(user.value(), ::geteuid()) << c.name << " " << family;
      }
    }
  }
}

// A peer whose closed socket left the tables while this side still holds
// the connection (its FIN-WAIT-2 time ran out; a full TIME-WAIT table does
// the same at once): once sock_diag has found a socket, its word that there
// is none is final, and /proc/net/tcp is not searched (with thousands of
// connections in TIME-WAIT that takes milliseconds, for each newcomer of a
// churn).
TEST(TcpPeerUser, APeerSocketGoneFromTheTablesIsToldBySockDiagAlone) {
  for (int family : {AF_INET, AF_INET6}) {
    auto listener = listen_loopback(family);
    auto client = connect_to(listener, family);
    UniqueFd accepted(::accept4(listener.fd.get(), nullptr, nullptr, SOCK_CLOEXEC));
    ASSERT_TRUE(accepted.valid());
    auto live = tcp_peer_user(accepted.get());
    ASSERT_TRUE(live.ok()) << live.error();
    std::uint16_t port = port_of(client.get());
    std::uint16_t remote = port_of(listener.fd.get());
    int seconds = 1;  // its FIN-WAIT-2 time
    ASSERT_EQ(::setsockopt(client.get(), IPPROTO_TCP, TCP_LINGER2, &seconds, sizeof seconds), 0);
    client.reset();
    ASSERT_TRUE(becomes(port, remote, -1)) << family << ": " << state_of_port(port, remote);
    auto user = tcp_peer_user(accepted.get());
    ASSERT_FALSE(user.ok()) << family << ": served as user " << user.value();
    EXPECT_TRUE(user.error().starts_with("sock_diag netlink: no socket ")) << user.error();
    EXPECT_TRUE(user.error().ends_with(" is left: its user cannot be found")) << user.error();
  }
}

TEST(TcpPeerUser, SaysWhyWithoutATcpConnection) {
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  UniqueFd a(pair[0]), b(pair[1]);
  EXPECT_EQ(tcp_peer_user(a.get()).error(), "the connection is not TCP over IPv4 or IPv6");
  auto listener = listen_loopback(AF_INET);
  EXPECT_TRUE(tcp_peer_user(listener.fd.get()).error().starts_with("the connection's peer address is unknown: "));
}

}  // namespace
}  // namespace kiv::http
