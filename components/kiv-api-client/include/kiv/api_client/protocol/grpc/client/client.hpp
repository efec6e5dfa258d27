#pragma once
// A client process's connection to one daemon: one cleartext HTTP/2 gRPC
// channel, an optional authorization value and the daemon service clients;
// the route of a driver call and the routed transport built from it.
//
// Calls block the calling thread; copies of a Client share the one
// connection and may be used from several threads at once.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <grpcpp/support/status.h>

#include "kiv/api_client/protocol/grpc/client/endpoint.hpp"
#include "kiv/api_client/protocol/grpc/client/metadata.hpp"
#include "kiv/base/result.hpp"

namespace grpc {
class Channel;
class ClientContext;
}  // namespace grpc

namespace kiv::api_client::protocol::grpc::clients::daemon::v1 {
namespace run { class Client; }
namespace device { class Client; }
namespace runner { class Client; }
namespace runner_class { class Client; }
namespace pairing { class Client; }
}  // namespace kiv::api_client::protocol::grpc::clients::daemon::v1

namespace kiv::api_client::protocol::grpc::client {

// A channel that could not be made or connected. Its text is "transport
// error: " and the reason, or "invalid URI" for a target the channel
// cannot use.
struct TransportError {
  enum class Kind : std::uint8_t { Transport, InvalidUri };
  Kind kind = Kind::Transport;
  std::string reason;

  static TransportError invalid_uri() { return {Kind::InvalidUri, {}}; }
  std::string to_string() const;
};

struct PairedConnectConfig {
  std::string endpoint_uri;  // used as given: an http URI
  std::string credential;
};

struct PairedConnectError {
  enum class Kind : std::uint8_t { Transport, InvalidCredential };
  Kind kind = Kind::Transport;
  TransportError transport;  // for Transport

  // The transport error's text, or "authorization is not valid gRPC metadata".
  std::string to_string() const;
};

struct RunnerRoute {
  std::string runner_class;  // must not be blank
  std::optional<std::string> device_id;
  std::optional<std::string> run_id;
  friend bool operator==(const RunnerRoute&, const RunnerRoute&) = default;
};

class AuthorizationInterceptor {
 public:
  explicit AuthorizationInterceptor(std::optional<MetadataValue> value) : value_(std::move(value)) {}
  // Puts the value under "authorization", replacing any earlier entry.
  void call(Metadata& request) const;

 private:
  std::optional<MetadataValue> value_;
};

class RunnerRouteInterceptor {
 public:
  // InvalidArgument for a blank class or a text gRPC cannot carry.
  static kiv::base::Result<RunnerRouteInterceptor, ::grpc::Status> make(const RunnerRoute& route);

  void set_authorization(std::optional<MetadataValue> value) { authorization_ = std::move(value); }

  // Refuses a request that already carries route metadata; adds the route
  // keys, then the authorization value.
  kiv::base::Status<::grpc::Status> call(Metadata& request) const;

 private:
  RunnerRouteInterceptor() = default;
  std::optional<MetadataValue> device_id_;
  std::optional<MetadataValue> run_id_;
  std::optional<MetadataValue> authorization_;
  std::optional<MetadataValue> runner_class_;
};

namespace detail {
struct Core;
}

// The channel of one routed operation with its route step.
class RoutedTransport {
 public:
  // The channel's readiness, the route step over the request's own
  // metadata, then the context filled. Nothing is sent on failure.
  kiv::base::Status<::grpc::Status> prepare(::grpc::ClientContext& context) const;
  const std::shared_ptr<::grpc::Channel>& channel() const;
  const std::shared_ptr<const detail::Core>& core() const { return core_; }

 private:
  friend class Client;
  RoutedTransport(std::shared_ptr<const detail::Core> core, RunnerRouteInterceptor interceptor)
      : core_(std::move(core)), interceptor_(std::move(interceptor)) {}
  std::shared_ptr<const detail::Core> core_;
  RunnerRouteInterceptor interceptor_;
};

class Client {
 public:
  // Connects at once and waits until the connection is up; no time limit.
  // With a deadline, a connection not up by then is a transport error.
  static kiv::base::Result<Client, TransportError> connect(
      const ConnectEndpoint& endpoint, std::optional<std::chrono::system_clock::time_point> deadline = std::nullopt);
  static kiv::base::Result<Client, PairedConnectError> connect_paired(
      const PairedConnectConfig& config, std::optional<std::chrono::system_clock::time_point> deadline = std::nullopt);
  // A connection on an already connected stream socket (one end of a
  // socket pair): the channel works on a copy of `fd` (the caller keeps and
  // closes its own) and sends the authority `localhost`. Such a channel has
  // no connectivity state: calls are not refused as "not ready", and a lost
  // connection fails them with gRPC's own status.
  static kiv::base::Result<Client, TransportError> from_connected_socket(int fd);
  static Client from_channel(std::shared_ptr<::grpc::Channel> channel);
  static Client from_channel_with_authorization(std::shared_ptr<::grpc::Channel> channel,
                                                std::optional<MetadataValue> authorization);

  // A copy whose requests start with these entries of their own (tools and
  // tests); a key gRPC cannot carry is refused with its text.
  kiv::base::Result<Client, std::string> with_request_metadata(Metadata metadata) const;
  // A copy whose calls (daemon services and routed driver calls) end by
  // `deadline`: a call still running then fails with DEADLINE_EXCEEDED.
  Client with_deadline(std::chrono::system_clock::time_point deadline) const;

  clients::daemon::v1::run::Client runs() const;
  clients::daemon::v1::device::Client devices() const;
  clients::daemon::v1::runner::Client runners() const;
  clients::daemon::v1::runner_class::Client runner_classes() const;
  clients::daemon::v1::pairing::Client pairing() const;

  kiv::base::Result<RoutedTransport, ::grpc::Status> routed_transport(const RunnerRoute& route) const;

  const std::shared_ptr<::grpc::Channel>& channel() const;
  const std::optional<MetadataValue>& authorization() const;

 private:
  explicit Client(std::shared_ptr<const detail::Core> core) : core_(std::move(core)) {}
  std::shared_ptr<const detail::Core> core_;
};

// "Bearer {}" with the credential, flagged sensitive; nothing when gRPC
// cannot carry it.
std::optional<MetadataValue> bearer_value(std::string_view credential);

// Lazily connecting channels: to an endpoint, and to an http URI used as given.
std::shared_ptr<::grpc::Channel> channel_for(const ConnectEndpoint& endpoint);
kiv::base::Result<std::shared_ptr<::grpc::Channel>, TransportError> channel_for_uri(std::string_view uri);

// Status of a finished unary call as the stubs report it: a reply without
// a message is INTERNAL "Missing response message.".
::grpc::Status unary_status(::grpc::Status status);

}  // namespace kiv::api_client::protocol::grpc::client
