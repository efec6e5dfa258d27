// Channels to daemon endpoints and the eager connect.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <grpcpp/create_channel.h>
#include <grpcpp/create_channel_posix.h>
#include <grpcpp/security/credentials.h>
#include <grpcpp/support/channel_arguments.h>

#include "core.hpp"
#include "kiv/api_client/protocol/grpc/client/client.hpp"

namespace kiv::api_client::protocol::grpc::client {
namespace {

using kiv::base::err;

constexpr int kMaxMessageBytes = 256 * 1024 * 1024;

struct Target {
  std::string uri;        // the gRPC target
  std::string authority;  // sent as :authority
};

::grpc::ChannelArguments arguments(const std::string& authority) {
  ::grpc::ChannelArguments args;
  // A connection of its own for each channel, shared by its copies.
  args.SetInt(GRPC_ARG_USE_LOCAL_SUBCHANNEL_POOL, 1);
  args.SetMaxReceiveMessageSize(kMaxMessageBytes);
  args.SetMaxSendMessageSize(kMaxMessageBytes);
  args.SetString(GRPC_ARG_DEFAULT_AUTHORITY, authority);
  return args;
}

bool is_ipv4_literal(const std::string& host) {
  in_addr address{};
  return inet_pton(AF_INET, host.c_str(), &address) == 1;
}

Target tcp_target(const Authority& authority) {
  std::string port = authority.port.value_or("80");
  std::string host_port = authority.host + ":" + port;
  std::string uri;
  if (authority.host.starts_with('[')) uri = "ipv6:" + host_port;
  else if (is_ipv4_literal(authority.host)) uri = "ipv4:" + host_port;
  else uri = "dns:///" + host_port;
  return {uri, authority.host_port()};
}

// gRPC reads the path of a "unix:" target percent-decoded.
std::string percent_encoded_path(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : path) {
    auto byte = static_cast<unsigned char>(c);
    bool plain = std::isalnum(byte) != 0 || c == '/' || c == '-' || c == '.' || c == '_' || c == '~';
    if (plain) {
      out += c;
    } else {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    }
  }
  return out;
}

Target unix_target(const std::string& path) { return {"unix:" + percent_encoded_path(path), "localhost"}; }

std::shared_ptr<::grpc::Channel> make_channel(const Target& target) {
  return ::grpc::CreateCustomChannel(target.uri, ::grpc::InsecureChannelCredentials(), arguments(target.authority));
}

std::string os_error(int code) { return std::strerror(code); }

// Why a connection could not be made, in the operating system's words when
// the socket itself could not be connected.
std::string unix_failure_reason(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return "cannot connect to " + path + ": socket path is too long";
  std::memcpy(address.sun_path, path.data(), path.size());
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return "cannot open a socket: " + os_error(errno);
  int result = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  int code = errno;
  ::close(fd);
  if (result != 0) return "cannot connect to " + path + ": " + os_error(code);
  return "HTTP/2 connection to " + path + " could not be established";
}

std::string tcp_failure_reason(const Authority& authority) {
  std::string host = authority.host;
  if (host.starts_with('[')) host = host.substr(1, host.size() - 2);
  std::string port = authority.port.value_or("80");
  std::string name = authority.host_port();
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (int code = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &found); code != 0) {
    return "cannot resolve " + name + ": " + ::gai_strerror(code);
  }
  int last_error = 0;
  bool connected = false;
  for (addrinfo* entry = found; entry != nullptr && !connected; entry = entry->ai_next) {
    int fd = ::socket(entry->ai_family, entry->ai_socktype | SOCK_CLOEXEC, entry->ai_protocol);
    if (fd < 0) {
      last_error = errno;
      continue;
    }
    connected = ::connect(fd, entry->ai_addr, entry->ai_addrlen) == 0;
    if (!connected) last_error = errno;
    ::close(fd);
  }
  ::freeaddrinfo(found);
  if (!connected) return "cannot connect to " + name + ": " + os_error(last_error);
  return "HTTP/2 connection to " + name + " could not be established";
}

template <typename Diagnose>
kiv::base::Status<TransportError> wait_until_ready(::grpc::Channel& channel,
                                                   std::optional<std::chrono::system_clock::time_point> deadline,
                                                   Diagnose&& diagnose) {
  grpc_connectivity_state state = channel.GetState(true);
  while (state != GRPC_CHANNEL_READY) {
    if (state == GRPC_CHANNEL_TRANSIENT_FAILURE || state == GRPC_CHANNEL_SHUTDOWN) {
      return err(TransportError{TransportError::Kind::Transport, diagnose()});
    }
    if (!deadline) {
      channel.WaitForStateChange(state, gpr_inf_future(GPR_CLOCK_MONOTONIC));
    } else if (!channel.WaitForStateChange(state, *deadline)) {
      return err(TransportError{TransportError::Kind::Transport, "connection was not established in time"});
    }
    state = channel.GetState(true);
  }
  return kiv::base::Ok{};
}

// An http URI with a host, used as given.
std::optional<Authority> http_authority(std::string_view uri) {
  auto parsed = parse_uri(uri);
  if (!parsed || parsed->scheme != "http" || !parsed->authority || parsed->authority->host.empty()) return std::nullopt;
  return std::move(parsed->authority);
}

std::shared_ptr<const detail::Core> make_core(std::shared_ptr<::grpc::Channel> channel,
                                              std::optional<MetadataValue> authorization, bool connected_socket = false) {
  auto stubs = std::make_shared<detail::Stubs>(channel);
  return std::make_shared<const detail::Core>(detail::Core{
      std::move(channel), std::move(stubs), std::move(authorization), {}, std::nullopt, connected_socket});
}

// A copy of a connected stream socket for gRPC to own, made close-on-exec.
// gRPC aborts the process on a descriptor it cannot configure, so the
// descriptor is checked here first.
kiv::base::Result<int, TransportError> socket_copy(int fd) {
  auto failure = [](std::string reason) { return TransportError{TransportError::Kind::Transport, std::move(reason)}; };
  std::string name = "descriptor " + std::to_string(fd);
  int type = 0;
  socklen_t length = sizeof type;
  if (fd < 0 || ::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) != 0) {
    return err(failure("cannot use " + name + ": " + os_error(fd < 0 ? EBADF : errno)));
  }
  if (type != SOCK_STREAM) return err(failure("cannot use " + name + ": not a stream socket"));
  int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return err(failure("cannot duplicate " + name + ": " + os_error(errno)));
  return copy;
}

}  // namespace

std::string TransportError::to_string() const {
  if (kind == Kind::InvalidUri) return "invalid URI";
  return "transport error: " + reason;
}

std::string PairedConnectError::to_string() const {
  if (kind == Kind::InvalidCredential) return "authorization is not valid gRPC metadata";
  return transport.to_string();
}

std::optional<MetadataValue> bearer_value(std::string_view credential) {
  auto value = MetadataValue::from_text("Bearer " + std::string(credential));
  if (value) value->set_sensitive(true);
  return value;
}

std::shared_ptr<::grpc::Channel> channel_for(const ConnectEndpoint& endpoint) {
  if (const auto* tcp = endpoint.tcp()) return make_channel(tcp_target(tcp->authority));
  return make_channel(unix_target(endpoint.unix_socket()->path));
}

kiv::base::Result<std::shared_ptr<::grpc::Channel>, TransportError> channel_for_uri(std::string_view uri) {
  auto authority = http_authority(uri);
  if (!authority) return err(TransportError::invalid_uri());
  return make_channel(tcp_target(*authority));
}


kiv::base::Result<Client, TransportError> Client::connect(const ConnectEndpoint& endpoint,
                                                         std::optional<std::chrono::system_clock::time_point> deadline) {
  std::shared_ptr<::grpc::Channel> channel = channel_for(endpoint);
  auto ready = wait_until_ready(*channel, deadline, [&] {
    if (const auto* tcp = endpoint.tcp()) return tcp_failure_reason(tcp->authority);
    return unix_failure_reason(endpoint.unix_socket()->path);
  });
  if (!ready) return err(std::move(ready).error());
  return from_channel(std::move(channel));
}

kiv::base::Result<Client, PairedConnectError> Client::connect_paired(
    const PairedConnectConfig& config, std::optional<std::chrono::system_clock::time_point> deadline) {
  auto authorization = bearer_value(config.credential);
  if (!authorization) return err(PairedConnectError{PairedConnectError::Kind::InvalidCredential, {}});
  auto authority = http_authority(config.endpoint_uri);
  if (!authority) return err(PairedConnectError{PairedConnectError::Kind::Transport, TransportError::invalid_uri()});
  std::shared_ptr<::grpc::Channel> channel = make_channel(tcp_target(*authority));
  auto ready = wait_until_ready(*channel, deadline, [&] { return tcp_failure_reason(*authority); });
  if (!ready) return err(PairedConnectError{PairedConnectError::Kind::Transport, std::move(ready).error()});
  return from_channel_with_authorization(std::move(channel), std::move(authorization));
}

kiv::base::Result<Client, TransportError> Client::from_connected_socket(int fd) {
  auto copy = socket_copy(fd);
  if (!copy) return err(std::move(copy).error());
  // gRPC's own default authority for such channels is not ours.
  auto channel = ::grpc::CreateCustomInsecureChannelFromFd("localhost", copy.value(), arguments("localhost"));
  return Client(make_core(std::move(channel), std::nullopt, true));
}

Client Client::from_channel(std::shared_ptr<::grpc::Channel> channel) {
  return from_channel_with_authorization(std::move(channel), std::nullopt);
}

Client Client::from_channel_with_authorization(std::shared_ptr<::grpc::Channel> channel,
                                               std::optional<MetadataValue> authorization) {
  return Client(make_core(std::move(channel), std::move(authorization)));
}

kiv::base::Result<Client, std::string> Client::with_request_metadata(Metadata metadata) const {
  for (const auto& entry : metadata) {
    if (!is_valid_metadata_key(entry.first)) return err(entry.first + " is not a valid gRPC metadata key");
  }
  detail::Core core = *core_;
  core.request_metadata = std::move(metadata);
  return Client(std::make_shared<const detail::Core>(std::move(core)));
}

Client Client::with_deadline(std::chrono::system_clock::time_point deadline) const {
  detail::Core core = *core_;
  core.deadline = deadline;
  return Client(std::make_shared<const detail::Core>(std::move(core)));
}

kiv::base::Result<RoutedTransport, ::grpc::Status> Client::routed_transport(const RunnerRoute& route) const {
  auto interceptor = RunnerRouteInterceptor::make(route);
  if (!interceptor) return err(std::move(interceptor).error());
  interceptor->set_authorization(core_->authorization);
  return RoutedTransport(core_, std::move(interceptor).value());
}

const std::shared_ptr<::grpc::Channel>& Client::channel() const { return core_->channel; }

const std::optional<MetadataValue>& Client::authorization() const { return core_->authorization; }

}  // namespace kiv::api_client::protocol::grpc::client
