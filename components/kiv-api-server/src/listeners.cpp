#include "kiv/api_server/listeners.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <cstring>

#include "kiv/base/quote.hpp"
#include "kiv/base/runtime_dir.hpp"

namespace kiv::api_server {

using kiv::base::err;
using kiv::base::os_error_text;
using kiv::base::UniqueFd;

UnixSocketCleanup::~UnixSocketCleanup() {
  struct stat info {};
  if (::lstat(path_.c_str(), &info) != 0) return;
  if (info.st_dev == device_ && info.st_ino == inode_) ::unlink(path_.c_str());
}

namespace {


struct Address {
  sockaddr_storage storage{};
  socklen_t length = 0;
  std::string text() const {
    return kiv::daemon::socket_address_text(reinterpret_cast<const sockaddr*>(&storage), length).value_or("?");
  }
};

std::string without_brackets(std::string_view host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') return std::string(host.substr(1, host.size() - 2));
  return std::string(host);
}

bool is_localhost(std::string_view host) {
  if (host.size() != 9) return false;
  for (std::size_t i = 0; i < 9; ++i) {
    char c = host[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != "localhost"[i]) return false;
  }
  return true;
}

// An IPv4 or IPv6 address (IPv6 possibly in brackets) with the port.
std::optional<Address> parse_ip(std::string_view host, std::uint16_t port) {
  std::string text = without_brackets(host);
  Address address;
  auto* v4 = reinterpret_cast<sockaddr_in*>(&address.storage);
  if (::inet_pton(AF_INET, text.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(port);
    address.length = sizeof(sockaddr_in);
    return address;
  }
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&address.storage);
  if (::inet_pton(AF_INET6, text.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(port);
    address.length = sizeof(sockaddr_in6);
    return address;
  }
  return std::nullopt;
}

bool is_loopback(const Address& address) {
  if (address.storage.ss_family == AF_INET)
    return (ntohl(reinterpret_cast<const sockaddr_in*>(&address.storage)->sin_addr.s_addr) >> 24) == 127;
  if (address.storage.ss_family == AF_INET6)
    return IN6_IS_ADDR_LOOPBACK(&reinterpret_cast<const sockaddr_in6*>(&address.storage)->sin6_addr);
  return false;
}

// socket, bind and listen; the failure is the system's text.
kiv::base::Result<UniqueFd, std::string> listen_tcp(const Address& address) {
  UniqueFd fd(::socket(address.storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd) return err(os_error_text(errno));
  int one = 1;
  ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address.storage), address.length) != 0 ||
      ::listen(fd.get(), SOMAXCONN) != 0)
    return err(os_error_text(errno));
  return fd;
}

kiv::base::Result<Address, std::string> local_address(int fd) {
  Address address;
  address.length = sizeof address.storage;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address.storage), &address.length) != 0)
    return err(os_error_text(errno));
  return address;
}

BindResult bind_loopback_address(const Address& address, std::shared_ptr<kiv::daemon::Pairing> pairing) {
  auto fd = listen_tcp(address);
  if (!fd) return err("failed to bind API server " + address.text() + ": " + fd.error());
  auto bound = local_address(fd->get());
  if (!bound) return err("failed to read API server address: " + bound.error());
  if (!is_loopback(*bound)) return err("API server refused non-loopback bind address: " + bound->text());
  return Bound{{{std::move(*fd), nullptr}, Authenticator::local_owner(::geteuid(), std::move(pairing))},
               BoundEndpoint::loopback(bound->text())};
}

BindResult bind_remote(const ListenEndpoint& endpoint, std::shared_ptr<kiv::daemon::Pairing> pairing) {
  auto address = parse_ip(endpoint.host, endpoint.port);
  if (!address)
    return err("remote listen host must be an explicit IP address, got " + kiv::base::debug_quote(endpoint.host) +
               ": invalid IP address syntax");
  if (!pairing) {
    return err("remote API listener on " + endpoint.host + " requires pairing: start the daemon with --pairing-store "
               "PATH, whose paired Devices it serves");
  }
  auto fd = listen_tcp(*address);
  if (!fd) return err("failed to bind remote API server " + address->text() + ": " + fd.error());
  auto bound = local_address(fd->get());
  if (!bound) return err("failed to read remote API server address: " + bound.error());
  return Bound{{{std::move(*fd), nullptr}, Authenticator::bearer(std::move(pairing))},
               BoundEndpoint::remote(bound->text())};
}

// Resolves `localhost` as written, off the loop, and binds the first
// loopback address of the answer.
void bind_localhost(boost::asio::io_context& io, const ListenEndpoint& endpoint,
                    std::shared_ptr<kiv::daemon::Pairing> pairing, std::function<void(BindResult)> done) {
  auto resolver = std::make_shared<boost::asio::ip::tcp::resolver>(io);
  resolver->async_resolve(
      endpoint.host, std::to_string(endpoint.port),
      [resolver, pairing = std::move(pairing), done = std::move(done)](
          const boost::system::error_code& error, boost::asio::ip::tcp::resolver::results_type results) mutable {
        if (error) {
          done(err("failed to resolve localhost for API server: " + error.message()));
          return;
        }
        for (const auto& entry : results) {
          auto ip = entry.endpoint();
          if (!ip.address().is_loopback()) continue;
          Address address;
          std::memcpy(&address.storage, ip.data(), ip.size());
          address.length = static_cast<socklen_t>(ip.size());
          done(bind_loopback_address(address, std::move(pairing)));
          return;
        }
        done(err("localhost did not resolve to a loopback address"));
      });
}

// The user's runtime folder, locked: private to this user, so only its own
// processes can take the lock, and nothing is left behind.
kiv::base::Result<UniqueFd, std::string> lock_runtime_folder() {
  auto runtime = kiv::base::user_runtime_dir();
  if (!runtime) return err(std::move(runtime).error());
  UniqueFd folder(::open(runtime->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder) return err("failed to open runtime folder " + runtime->string() + ": " + os_error_text(errno));
  while (::flock(folder.get(), LOCK_EX) != 0)
    if (errno != EINTR) return err("failed to lock runtime folder " + runtime->string() + ": " + os_error_text(errno));
  return folder;
}

// Where the way to a network listener lies.
constexpr std::string_view kNetworkNeedsPairing =
    " (only a daemon with --pairing-store PATH listens beyond loopback, for paired Devices)";

}  // namespace

kiv::base::Status<std::string> assert_loopback_host(std::string_view host) {
  if (is_localhost(host)) return kiv::base::Ok{};
  auto address = parse_ip(host, 0);
  if (!address) return err("API server refuses unrecognized host: " + std::string(host));
  if (!is_loopback(*address))
    return err("API server refuses non-loopback host: " + std::string(host) + std::string(kNetworkNeedsPairing));
  return kiv::base::Ok{};
}

kiv::base::Result<UnixBinding, std::string> bind_unix(const std::filesystem::path& path) {
  if (auto ready = prepare_socket_folder(path); !ready) return err(ready.error());
  // This user's daemons bind one at a time: a socket another one has bound
  // but not yet listens on is never taken for a stale one.
  auto lock = lock_runtime_folder();
  if (!lock) return err(std::move(lock).error());
  if (auto cleared = clear_stale_socket(path); !cleared) return err(cleared.error());
  struct stat info {};
  auto failed_bind = [&](int error) { return err("failed to bind API Unix socket " + path.string() + ": " + os_error_text(error)); };
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const auto& text = path.native();
  if (text.size() >= sizeof address.sun_path) return failed_bind(ENAMETOOLONG);
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd) return failed_bind(errno);
  // Never reachable by others between bind and chmod.
  mode_t previous = ::umask(077);
  int bound = ::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
  int bind_error = errno;
  ::umask(previous);
  if (bound != 0) return failed_bind(bind_error);
  if (::listen(fd.get(), SOMAXCONN) != 0) return failed_bind(errno);
  if (::fchmodat(AT_FDCWD, path.c_str(), 0600, AT_SYMLINK_NOFOLLOW) != 0)
    return err("failed to protect API Unix socket " + path.string() + ": " + os_error_text(errno));
  if (::lstat(path.c_str(), &info) != 0)
    return err("failed to inspect API Unix socket " + path.string() + ": " + os_error_text(errno));
  return UnixBinding{std::move(fd), std::make_unique<UnixSocketCleanup>(path, info.st_dev, info.st_ino), info.st_uid};
}

void bind_listener(boost::asio::io_context& io, ListenEndpoint endpoint, std::shared_ptr<kiv::daemon::Pairing> pairing,
                   std::function<void(BindResult)> done) {
  switch (endpoint.kind) {
    case ListenEndpoint::Kind::Loopback: {
      if (auto refused = assert_loopback_host(endpoint.host); !refused) return done(err(refused.error()));
      if (is_localhost(endpoint.host)) return bind_localhost(io, endpoint, std::move(pairing), std::move(done));
      auto address = parse_ip(endpoint.host, endpoint.port);
      if (!address) return done(err("failed to parse API host " + endpoint.host + ": invalid IP address syntax"));
      return done(bind_loopback_address(*address, std::move(pairing)));
    }
    case ListenEndpoint::Kind::Remote:
      return done(bind_remote(endpoint, std::move(pairing)));
    case ListenEndpoint::Kind::Unix: {
      auto bound = bind_unix(endpoint.path);
      if (!bound) return done(err(bound.error()));
      return done(Bound{{{std::move(bound->socket), std::move(bound->cleanup)},
                         Authenticator::unix_peer(bound->owner, std::move(pairing))},
                        BoundEndpoint::unix_socket(endpoint.path)});
    }
  }
}

}  // namespace kiv::api_server
