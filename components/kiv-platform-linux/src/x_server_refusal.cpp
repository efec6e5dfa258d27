#include "x_server_refusal.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <optional>
#include <string>

#include "kiv/base/unique_fd.hpp"

namespace kiv::platform::linux_x11 {
namespace {

constexpr int kAnswerWaitMs = 2000;

// The display number of a local name; none for a host's display.
std::optional<std::string> local_display_number(const std::string& name) {
  const std::size_t colon = name.rfind(':');
  if (colon == std::string::npos) return std::nullopt;
  const std::string host = name.substr(0, colon);
  if (!host.empty() && host != "unix") return std::nullopt;
  std::string number = name.substr(colon + 1, name.find('.', colon) == std::string::npos
                                                  ? std::string::npos
                                                  : name.find('.', colon) - colon - 1);
  if (number.empty() || number.size() > 6) return std::nullopt;
  for (char c : number) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  return number;
}

// A connection to the server's socket: the abstract one first, as Xlib does.
kiv::base::UniqueFd connect_local(const std::string& number) {
  const std::string path = "/tmp/.X11-unix/X" + number;
  for (bool abstract : {true, false}) {
    kiv::base::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) return {};
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::size_t offset = abstract ? 1 : 0;
    std::memcpy(address.sun_path + offset, path.data(), path.size());
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + path.size());
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), length) == 0) return fd;
  }
  return {};
}

}  // namespace

ServerRefusal x_server_refusal(const std::string& display_name) {
  auto number = local_display_number(display_name);
  if (!number) return ServerRefusal::none;
  kiv::base::UniqueFd fd = connect_local(*number);
  if (!fd) return ServerRefusal::none;
  // The connection setup with no authorization: little-endian, protocol 11.0.
  const unsigned char setup[12] = {'l', 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  if (::send(fd.get(), setup, sizeof setup, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof setup)) {
    return ServerRefusal::none;
  }
  pollfd ready{fd.get(), POLLIN, 0};
  if (::poll(&ready, 1, kAnswerWaitMs) != 1) return ServerRefusal::none;
  // The answer's head: its status, the reason's length, the protocol
  // version and the length of what follows.
  unsigned char head[8] = {};
  if (::recv(fd.get(), head, sizeof head, MSG_WAITALL) != static_cast<ssize_t>(sizeof head)) {
    return ServerRefusal::none;
  }
  // 2 is "Authenticate": the server wants a credential.
  if (head[0] == 2) return ServerRefusal::credential;
  if (head[0] != 0) return ServerRefusal::none;
  // 0 is "Failed", for a credential or because the server is full: a full
  // server is no question of cookies.
  std::string reason(head[1], '\0');
  if (!reason.empty() &&
      ::recv(fd.get(), reason.data(), reason.size(), MSG_WAITALL) != static_cast<ssize_t>(reason.size()))
    return ServerRefusal::none;
  return reason.find("Maximum number of clients") == std::string::npos ? ServerRefusal::credential
                                                                         : ServerRefusal::full;
}

}  // namespace kiv::platform::linux_x11
