#include "modes.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace probe {

using kiv::base::err;
using kiv::base::UniqueFd;

kiv::base::Result<std::pair<UniqueFd, std::uint16_t>, std::string> bind_tcp_loopback() {
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return err("socket: " + kiv::base::os_error_text(errno));
  int one = 1;
  ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd.get(), 1024) != 0)
    return err("bind 127.0.0.1: " + kiv::base::os_error_text(errno));
  socklen_t length = sizeof address;
  ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &length);
  return std::pair<UniqueFd, std::uint16_t>(std::move(fd), ntohs(address.sin_port));
}

kiv::base::Result<UniqueFd, std::string> bind_unix(const std::string& path) {
  sockaddr_un address{};
  if (path.size() >= sizeof address.sun_path) return err("socket path too long: " + path);
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return err("socket: " + kiv::base::os_error_text(errno));
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  ::unlink(path.c_str());
  if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd.get(), 1024) != 0)
    return err("bind " + path + ": " + kiv::base::os_error_text(errno));
  return fd;
}

namespace {

// Copies what `from` has to `to`; false at its end or on an error.
bool relay(int from, int to) {
  char buffer[64 * 1024];
  ssize_t n = ::read(from, buffer, sizeof buffer);
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return true;
  if (n <= 0) return false;
  std::size_t done = 0;
  while (done < static_cast<std::size_t>(n)) {
    ssize_t w = ::send(to, buffer + done, static_cast<std::size_t>(n) - done, MSG_NOSIGNAL);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    done += static_cast<std::size_t>(w);
  }
  return true;
}

}  // namespace

kiv::base::Result<InheritedChild, std::string> start_inherited(const char* self) {
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
    return err("socketpair: " + kiv::base::os_error_text(errno));
  UniqueFd ours(pair[0]);
  UniqueFd theirs(pair[1]);
  pid_t child = ::fork();
  if (child < 0) return err("fork: " + kiv::base::os_error_text(errno));
  if (child == 0) {
    // The child's end on descriptor 3, surviving the exec.
    if (theirs.get() == 3) {
      ::fcntl(3, F_SETFD, 0);
    } else {
      ::dup2(theirs.get(), 3);
    }
    if (!std::getenv("KIV_RUNNER_IPC_FD")) ::setenv("KIV_RUNNER_IPC_FD", "3", 1);
    ::execl(self, self, "inherited", static_cast<char*>(nullptr));
    _exit(127);
  }
  return InheritedChild{child, std::move(ours)};
}

int pipe(const std::string& path, const char* self) {
  auto listening = bind_unix(path);
  if (!listening) {
    std::fprintf(stderr, "%s\n", listening.error().c_str());
    return 1;
  }
  auto started = start_inherited(self);
  if (!started) {
    std::fprintf(stderr, "%s\n", started.error().c_str());
    return 1;
  }
  pid_t child = started->pid;
  UniqueFd ours = std::move(started->socket);
  std::printf("%s\n", path.c_str());
  std::fflush(stdout);

  UniqueFd client;
  int status = 0;
  pollfd waiting[2] = {{listening->get(), POLLIN, 0}, {ours.get(), POLLIN, 0}};
  while (!client) {
    int ready = ::poll(waiting, 2, -1);
    if (ready < 0 && errno == EINTR) continue;
    if (waiting[1].revents) {  // the child ended first
      ::waitpid(child, &status, 0);
      return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
    }
    if (waiting[0].revents & POLLIN) client.reset(::accept4(listening->get(), nullptr, nullptr, SOCK_CLOEXEC));
  }
  listening->reset();
  ::unlink(path.c_str());
  pollfd fds[2] = {{client.get(), POLLIN, 0}, {ours.get(), POLLIN, 0}};
  while (true) {
    int ready = ::poll(fds, 2, -1);
    if (ready < 0 && errno == EINTR) continue;
    if (fds[0].revents && !relay(client.get(), ours.get())) break;
    if (fds[1].revents && !relay(ours.get(), client.get())) break;
  }
  // Closing our end ends the child's connection, and so the child.
  ours.reset();
  client.reset();
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

}  // namespace probe
