#include "display_name.hpp"

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace kiv::platform::linux_x11 {

namespace {

using Clock = std::chrono::steady_clock;

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

int remaining_ms(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(left);
}

// Connects without blocking past the deadline; true when connected.
bool connect_until(int fd, const sockaddr* address, socklen_t length, Clock::time_point deadline) {
  if (::connect(fd, address, length) == 0) return true;
  if (errno != EINPROGRESS) return false;
  pollfd p{fd, POLLOUT, 0};
  if (::poll(&p, 1, remaining_ms(deadline)) != 1) return false;
  int so_error = 0;
  socklen_t len = sizeof so_error;
  return ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &so_error, &len) == 0 && so_error == 0;
}

ServerProbe ask_setup(int fd, Clock::time_point deadline) {
  // Connection set-up: little-endian, protocol 11.0, no authorisation.
  const unsigned char setup[12] = {'l', 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  if (::send(fd, setup, sizeof setup, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof setup)) {
    return ServerProbe::unreachable;
  }
  pollfd p{fd, POLLIN, 0};
  int ready = ::poll(&p, 1, remaining_ms(deadline));
  if (ready == 0) return ServerProbe::silent;
  if (ready < 0) return ServerProbe::unreachable;
  unsigned char byte = 0;
  return ::recv(fd, &byte, 1, 0) == 1 ? ServerProbe::answered : ServerProbe::unreachable;
}

ServerProbe probe_unix(int number, Clock::time_point deadline, ServerProbeConnection& held) {
  std::string path = "/tmp/.X11-unix/X" + std::to_string(number);
  // Xlib tries the abstract name first, then the file.
  for (bool abstract : {true, false}) {
    Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (fd.get() < 0) return ServerProbe::unreachable;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::size_t offset = abstract ? 1 : 0;
    std::memcpy(address.sun_path + offset, path.data(), path.size());
    auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + path.size() + (abstract ? 0 : 1));
    if (!connect_until(fd.get(), reinterpret_cast<const sockaddr*>(&address), length, deadline)) continue;
    auto answer = ask_setup(fd.get(), deadline);
    held.hold(fd.release());
    return answer;
  }
  return ServerProbe::unreachable;
}

ServerProbe probe_tcp(const std::string& host, int number, Clock::time_point deadline,
                      ServerProbeConnection& held) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  std::string port = std::to_string(6000 + number);
  if (::getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0) return ServerProbe::unreachable;
  ServerProbe result = ServerProbe::unreachable;
  for (addrinfo* a = found; a; a = a->ai_next) {
    Fd fd(::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol));
    if (fd.get() < 0) continue;
    if (!connect_until(fd.get(), a->ai_addr, a->ai_addrlen, deadline)) continue;
    result = ask_setup(fd.get(), deadline);
    held.hold(fd.release());
    break;
  }
  ::freeaddrinfo(found);
  return result;
}

}  // namespace

std::optional<std::string> resolve_display_name(const std::optional<std::string>& explicit_name) {
  if (explicit_name && !explicit_name->empty()) return explicit_name;
  const char* env = std::getenv("DISPLAY");
  if (env && *env) return std::string(env);
  return std::nullopt;
}

ServerProbeConnection::~ServerProbeConnection() {
  if (fd_ >= 0) ::close(fd_);
}

void ServerProbeConnection::hold(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

ServerProbe probe_server(const std::string& display_name, std::chrono::milliseconds timeout,
                         ServerProbeConnection& connection) {
  auto colon = display_name.rfind(':');
  if (colon == std::string::npos) return ServerProbe::unknown;
  std::string host = display_name.substr(0, colon);
  std::string rest = display_name.substr(colon + 1);
  int number = -1;
  auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), number);
  if (ec != std::errc() || number < 0 || (end != rest.data() + rest.size() && *end != '.')) {
    return ServerProbe::unknown;
  }
  auto deadline = Clock::now() + timeout;
  if (host.empty() || host == "unix") return probe_unix(number, deadline, connection);
  if (host.find('/') != std::string::npos) return ServerProbe::unknown;
  return probe_tcp(host, number, deadline, connection);
}

}  // namespace kiv::platform::linux_x11
