#pragma once
// Binding the daemon's listeners: loopback TCP (local owner), network TCP
// (paired Devices' bearers) and Unix sockets (the owning user), each with
// the authentication its kind implies and what it actually bound.

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "kiv/api_server/authentication.hpp"
#include "kiv/base/result.hpp"
#include "kiv/base/unique_fd.hpp"
#include "kiv/daemon/control.hpp"
#include "kiv/daemon/endpoints.hpp"

namespace boost::asio {
class io_context;
}  // namespace boost::asio

namespace kiv::api_server {

using kiv::daemon::BoundEndpoint;
using kiv::daemon::ListenEndpoint;

// The guard of one socket file: dropping it removes the file, but only
// while the path still holds that file (same device and inode).
class UnixSocketCleanup {
 public:
  UnixSocketCleanup(std::filesystem::path path, dev_t device, ino_t inode)
      : path_(std::move(path)), device_(device), inode_(inode) {}
  ~UnixSocketCleanup();
  UnixSocketCleanup(const UnixSocketCleanup&) = delete;
  UnixSocketCleanup& operator=(const UnixSocketCleanup&) = delete;

 private:
  std::filesystem::path path_;
  dev_t device_;
  ino_t inode_;
};

// A bound, listening socket (close-on-exec, non-blocking).
struct BoundListener {
  kiv::base::UniqueFd socket;
  std::unique_ptr<UnixSocketCleanup> cleanup;  // Unix sockets only
};

struct BoundListenerState {
  BoundListener listener;
  Authenticator authenticator;
};

struct Bound {
  BoundListenerState state;
  BoundEndpoint endpoint;
};
using BindResult = kiv::base::Result<Bound, std::string>;

// Binds one listener; `done` runs once (the lookup of `localhost` runs off
// the loop, the rest at once).
void bind_listener(boost::asio::io_context& io, ListenEndpoint endpoint,
                   std::shared_ptr<kiv::daemon::Pairing> pairing, std::function<void(BindResult)> done);

// The checks with their texts, usable on their own.
kiv::base::Status<std::string> assert_loopback_host(std::string_view host);

// Makes ready the folder of the socket at `socket`, walking to it as the
// kernel will: missing folders are made 0700; refused, naming the folder
// and why, when it is a symbolic link, or when it or a folder above it
// belongs to another user than this one and root, or others may write it
// (unless it is sticky and what lies in it on the way is ours or root's).
kiv::base::Status<std::string> prepare_socket_folder(const std::filesystem::path& socket);

// Binds a Unix socket: its folder is made ready (prepare_socket_folder);
// the path must hold nothing or a stale socket (clear_stale_socket), looked
// at under a lock on the user's runtime folder that every bind takes; the
// socket is bound under umask 077 and made 0600.
struct UnixBinding {
  kiv::base::UniqueFd socket;
  std::unique_ptr<UnixSocketCleanup> cleanup;
  uid_t owner = 0;
};
kiv::base::Result<UnixBinding, std::string> bind_unix(const std::filesystem::path& path);

// Makes `path` free for a socket: nothing there (or a link that leads
// nowhere) is fine; a socket file of this user's that refuses a connection,
// which nobody listens on any more, is removed. Anything else stays and is
// refused: "API Unix socket path already exists: {path}", followed by
// "; process 4242 (kiv) listens on it" when one answers there, or by whose
// socket it is.
kiv::base::Status<std::string> clear_stale_socket(const std::filesystem::path& path);

}  // namespace kiv::api_server
