#pragma once
// An X "server" that accepts connections on a free display and never answers.

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <filesystem>
#include <string>

namespace kiv::test {

class SilentXServer {
 public:
  SilentXServer() {
    std::filesystem::create_directories("/tmp/.X11-unix");
    for (int n = 4700; n < 4800 && !bound_; ++n) {
      path_ = "/tmp/.X11-unix/X" + std::to_string(n);
      if (std::filesystem::exists(path_) || abstract_in_use(path_)) continue;
      fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      std::memcpy(address.sun_path, path_.c_str(), path_.size() + 1);
      bound_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ::listen(fd_, 16) == 0;
      if (!bound_) ::close(fd_);
      number_ = n;
    }
  }
  // The listening socket stays open until the process ends: an open left
  // waiting on it must not wake while the process exits and tears the X
  // library down under it.
  ~SilentXServer() {
    if (bound_) std::filesystem::remove(path_);
  }
  SilentXServer(const SilentXServer&) = delete;
  SilentXServer& operator=(const SilentXServer&) = delete;

  bool ready() const { return bound_; }
  std::string display() const { return ":" + std::to_string(number_); }

 private:
  static bool abstract_in_use(const std::string& path) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path + 1, path.data(), path.size());
    auto length = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + path.size());
    bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), length) == 0;
    ::close(fd);
    return connected;
  }

  int number_ = -1;
  int fd_ = -1;
  bool bound_ = false;
  std::string path_;
};

}  // namespace kiv::test
