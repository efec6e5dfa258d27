#include "runner/dial.hpp"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <boost/asio/dispatch.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/strand.hpp>
#include <optional>

#include "kiv/base/parse_int.hpp"
#include "kiv/endpoint/uri.hpp"

namespace kiv::daemon {

using kiv::base::err;
using kiv::base::UniqueFd;

kiv::base::Result<DialTarget, std::string> parse_remote_endpoint(std::string_view text) {
  if (text.starts_with("unix://")) return DialTarget(UnixTarget{std::string(text.substr(7))});
  if (text.starts_with("unix:")) return DialTarget(UnixTarget{std::string(text.substr(5))});
  auto uri = kiv::endpoint::parse_uri(text);
  if (!uri) return err(std::move(uri).error());
  if (uri->scheme != "http") return err("unsupported endpoint scheme: " + uri->scheme);
  if (!uri->authority || uri->authority->host.empty()) return err(std::string("endpoint has no host"));
  TcpTarget target;
  target.host = uri->authority->host;
  if (target.host.size() >= 2 && target.host.front() == '[') target.host = target.host.substr(1, target.host.size() - 2);
  if (uri->authority->port && !uri->authority->port->empty()) {
    auto port = kiv::base::parse_i64(*uri->authority->port);
    if (!port || *port < 0 || *port > 65535) return err(std::string("invalid port"));
    target.port = static_cast<std::uint16_t>(*port);
  }
  target.authority = uri->authority->host_port();
  return DialTarget(std::move(target));
}

namespace {

using Strand = asio::strand<asio::io_context::executor_type>;
constexpr const char* kNotInTime = "connection was not established in time";

// One dial: every handler runs on its strand; the deadline closes whatever
// is pending.
struct Dial : std::enable_shared_from_this<Dial> {
  Dial(asio::io_context& io, std::function<void(kiv::base::Result<UniqueFd, std::string>)> callback)
      : strand(asio::make_strand(io)), timer(strand), resolver(strand), tcp(strand), local(strand),
        done(std::move(callback)) {}

  Strand strand;
  asio::steady_timer timer;
  asio::ip::tcp::resolver resolver;
  asio::ip::tcp::socket tcp;
  asio::local::stream_protocol::socket local;
  std::function<void(kiv::base::Result<UniqueFd, std::string>)> done;
  bool finished = false;
  bool timed_out = false;
  asio::ip::tcp::resolver::results_type endpoints;
  asio::ip::tcp::resolver::results_type::const_iterator next;
  std::string last_error;

  void finish(kiv::base::Result<UniqueFd, std::string> result) {
    if (finished) return;
    finished = true;
    timer.cancel();
    auto callback = std::move(done);
    callback(std::move(result));
  }

  void start_timer(std::chrono::steady_clock::time_point deadline) {
    timer.expires_at(deadline);
    timer.async_wait([self = shared_from_this()](const ErrorCode& error) {
      if (error || self->finished) return;
      self->timed_out = true;
      self->resolver.cancel();
      ErrorCode ignored;
      self->tcp.close(ignored);
      self->local.close(ignored);
      self->finish(err(std::string(kNotInTime)));
    });
  }

  void connect_unix(const std::filesystem::path& path) {
    if (path.native().size() >= sizeof(sockaddr_un{}.sun_path)) {
      finish(err(std::string("Unix socket path is too long")));
      return;
    }
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
      finish(err(kiv::base::os_error_text(errno)));
      return;
    }
    local.assign(asio::local::stream_protocol(), fd);
    local.async_connect(asio::local::stream_protocol::endpoint(path.native()),
                        [self = shared_from_this()](const ErrorCode& error) {
                          if (self->finished) return;
                          if (error) {
                            self->finish(err(error.message()));
                            return;
                          }
                          self->finish(UniqueFd(self->local.release()));
                        });
  }

  void resolve(const TcpTarget& target) {
    resolver.async_resolve(target.host, std::to_string(target.port),
                           [self = shared_from_this()](const ErrorCode& error,
                                                       asio::ip::tcp::resolver::results_type results) {
                             if (self->finished) return;
                             if (error) {
                               self->finish(err(error.message()));
                               return;
                             }
                             self->endpoints = std::move(results);
                             self->next = self->endpoints.begin();
                             self->try_next();
                           });
  }

  void try_next() {
    if (next == endpoints.end()) {
      finish(err(last_error.empty() ? std::string("host resolved to no address") : last_error));
      return;
    }
    auto endpoint = next->endpoint();
    ++next;
    ErrorCode ignored;
    tcp.close(ignored);
    int fd = ::socket(endpoint.protocol().family(), SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
      last_error = kiv::base::os_error_text(errno);
      try_next();
      return;
    }
    tcp.assign(endpoint.protocol(), fd);
    tcp.async_connect(endpoint, [self = shared_from_this()](const ErrorCode& error) {
      if (self->finished) return;
      if (error) {
        self->last_error = error.message();
        self->try_next();
        return;
      }
      int one = 1;
      ::setsockopt(self->tcp.native_handle(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      self->finish(UniqueFd(self->tcp.release()));
    });
  }
};

}  // namespace

void dial(asio::io_context& io, DialTarget target, std::chrono::steady_clock::time_point deadline,
          std::function<void(kiv::base::Result<UniqueFd, std::string>)> done) {
  auto operation = std::make_shared<Dial>(io, std::move(done));
  asio::dispatch(operation->strand, [operation, target = std::move(target), deadline] {
    operation->start_timer(deadline);
    if (const auto* unix_target = std::get_if<UnixTarget>(&target))
      operation->connect_unix(unix_target->path);
    else
      operation->resolve(std::get<TcpTarget>(target));
  });
}

}  // namespace kiv::daemon
