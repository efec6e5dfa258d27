// What a Unix socket path holds before a listener is bound there: nothing,
// a socket file of ours that nobody listens on any more (left by a daemon
// that was killed: removed), or something that stays and is named.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "kiv/api_server/listeners.hpp"
#include "kiv/base/quote.hpp"
#include "kiv/base/read_file.hpp"
#include "kiv/base/trusted_files.hpp"
#include "kiv/base/unique_fd.hpp"

namespace kiv::api_server {

namespace {

// "process 4242 (kiv)", or "a process" when the listener's is not known.
std::string process_text(int connected) {
  struct ucred peer {};
  socklen_t length = sizeof peer;
  if (::getsockopt(connected, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.pid <= 0) return "a process";
  std::string text = "process " + std::to_string(peer.pid);
  auto name = kiv::base::read_whole_file("/proc/" + std::to_string(peer.pid) + "/comm");
  if (name && !name->empty()) {
    std::string comm = std::move(name).value();
    if (comm.back() == '\n') comm.pop_back();
    text += " (" + kiv::base::lossy_utf8(comm) + ")";
  }
  return text;
}

}  // namespace

kiv::base::Status<std::string> clear_stale_socket(const std::filesystem::path& path) {
  const std::string taken = "API Unix socket path already exists: " + path.string();
  struct stat info {};
  // Nothing there, or a link that leads nowhere, which the bind fails on.
  if (::stat(path.c_str(), &info) != 0) return kiv::base::Ok{};
  if (::lstat(path.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode)) return kiv::base::err(taken);
  if (info.st_uid != ::geteuid()) return kiv::base::err(taken + "; it " + kiv::base::foreign_owner_text(info.st_uid));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const auto& text = path.native();
  if (text.size() >= sizeof address.sun_path) return kiv::base::err(taken);
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  // Non-blocking: a listener whose backlog is full still answers "busy".
  kiv::base::UniqueFd probe(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!probe) return kiv::base::err(taken + ": " + kiv::base::os_error_text(errno));
  int connected;
  do {
    connected = ::connect(probe.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
  } while (connected != 0 && errno == EINTR);
  if (connected == 0) return kiv::base::err(taken + "; " + process_text(probe.get()) + " listens on it");
  if (errno == EAGAIN) return kiv::base::err(taken + "; a process listens on it");
  if (errno != ECONNREFUSED) return kiv::base::err(taken + ": " + kiv::base::os_error_text(errno));
  if (::unlink(path.c_str()) != 0 && errno != ENOENT)
    return kiv::base::err("failed to remove the stale API Unix socket " + path.string() + ": " +
                          kiv::base::os_error_text(errno));
  return kiv::base::Ok{};
}

}  // namespace kiv::api_server
