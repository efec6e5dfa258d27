#pragma once
// The client library's connection to one daemon with the context it was
// resolved from; context resolution across the local daemon and the paired
// profiles; Device choice and Run placement.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kiv/connector.hpp"
#include "kiv/context.hpp"
#include "kiv/error.hpp"
#include "kiv/profile.hpp"
#include "kiv/resource.hpp"

namespace kiv::devices {
class Devices;
struct Device;
}  // namespace kiv::devices
namespace kiv::runs {
class Runs;
struct Run;
}  // namespace kiv::runs
namespace kiv::runners {
class Runners;
}
namespace kiv::pairing {
class Pairing;
}
namespace kiv::selection {
struct RootSelection;
struct ResolvedSelection;
class SelectionError;
class SelectedClientError;
}  // namespace kiv::selection

namespace kiv::client {

class ContextError {
 public:
  enum class Kind {
    NoEndpoint,
    EndpointMismatch,
    Profile,
    Identity,
    PairedListDevices,
    MissingCanonicalDevice,
    AmbiguousSelection,
    NoSelectionMatch,
    RunNotFound,
    RunOnSeveralDaemons,
    RunLookup,
    Discovery,
    Connect,
    PairedConnect,
    LocalListDevices,
  };
  ContextError(Kind kind, std::string message) : kind_(kind), message_(std::move(message)) {}
  ContextError(Kind kind, std::string message, kiv::error::ClientError client)
      : kind_(kind), message_(std::move(message)), client_(std::move(client)) {}
  Kind kind() const { return kind_; }
  const std::string& to_string() const { return message_; }
  // Adds what the fixed text leaves out (what was looked at, which daemon).
  void append(std::string_view detail) { message_ += detail; }
  // The failed call behind PairedListDevices, LocalListDevices and RunLookup.
  const std::optional<kiv::error::ClientError>& client_error() const { return client_; }

 private:
  Kind kind_;
  std::string message_;
  std::optional<kiv::error::ClientError> client_;
};

class PlacementError {
 public:
  enum class Kind { Context, Client, Capability, Message };
  static PlacementError context(ContextError error);
  static PlacementError client(kiv::error::ClientError error);
  static PlacementError capability(std::string text) { return PlacementError(Kind::Capability, std::move(text)); }
  static PlacementError message(std::string text) { return PlacementError(Kind::Message, std::move(text)); }
  Kind kind() const { return kind_; }
  const std::string& to_string() const { return message_; }
  const std::optional<ContextError>& context_error() const { return context_; }

 private:
  PlacementError(Kind kind, std::string message) : kind_(kind), message_(std::move(message)) {}
  Kind kind_;
  std::string message_;
  std::optional<ContextError> context_;
};

template <typename T>
using ContextResult = kiv::base::Result<T, ContextError>;
template <typename T>
using PlacementResult = kiv::base::Result<T, PlacementError>;

class Client;
class RunClient;

// Which Run Client::run uses.
struct RunTarget {
  enum class Kind { Context, Existing, New };
  Kind kind = Kind::Context;
  std::string selector;  // the normalised prefix, for Existing

  static RunTarget context() { return {}; }
  static RunTarget existing(std::string prefix) { return {Kind::Existing, std::move(prefix)}; }
  static RunTarget fresh() { return {Kind::New, {}}; }
};

struct RunOptions {
  kiv::resource::DeviceSelector device;
  RunTarget run;
  std::map<std::string, std::string> labels;
  // For a Run created here: it ends unless read again within this.
  std::optional<std::chrono::seconds> lease;
};

struct RunnerOptions {
  kiv::resource::RunnerClassId runner_class = default_runner_class();
  kiv::resource::DeviceSelector device;

  static kiv::resource::RunnerClassId default_runner_class();
};

class Client {
 public:
  Client(ConnectorPtr connector, std::shared_ptr<Connection> connection, std::optional<kiv::context::KivContext> context,
         Deadline deadline = std::nullopt)
      : connector_(std::move(connector)),
        connection_(std::move(connection)),
        context_(std::move(context)),
        deadline_(deadline) {}

  // The local daemon only; nothing when none was found.
  static ContextResult<std::optional<Client>> discover(const ConnectorPtr& connector,
                                                       const std::optional<std::string>& endpoint,
                                                       Deadline deadline = std::nullopt);
  // With a deadline, the connections and calls of the resolution end by it,
  // and so do the daemon calls of the client it gives.
  static PlacementResult<Client> from_context(const ConnectorPtr& connector, kiv::context::KivContext context,
                                              Deadline deadline = std::nullopt);
  static ContextResult<Client> from_context_with_profiles(const ConnectorPtr& connector, kiv::context::KivContext context,
                                                          const kiv::profile::ProfileStore& store,
                                                          Deadline deadline = std::nullopt);

  // The root flags' client and what they select; nothing only for an empty
  // selection without a daemon.
  static kiv::base::Result<std::optional<std::pair<Client, kiv::selection::ResolvedSelection>>,
                           kiv::selection::SelectedClientError>
  selected(const ConnectorPtr& connector, const kiv::selection::RootSelection& selection,
           const std::optional<std::string>& endpoint, Deadline deadline = std::nullopt);
  kiv::base::Result<kiv::selection::ResolvedSelection, kiv::selection::SelectionError> resolve(
      const kiv::selection::RootSelection& selection) const;

  const std::shared_ptr<Connection>& grpc_client() const { return connection_; }
  Connection& connection() const { return *connection_; }
  const ConnectorPtr& connector() const { return connector_; }
  const std::optional<kiv::context::KivContext>& context() const { return context_; }
  Deadline deadline() const { return deadline_; }
  // What the resolution did without: a daemon that could not be asked for
  // a whole Run ID that another daemon has. The caller shows them.
  const std::vector<std::string>& warnings() const { return warnings_; }
  void set_warnings(std::vector<std::string> warnings) { warnings_ = std::move(warnings); }

  kiv::devices::Devices devices() const;
  kiv::runs::Runs runs() const;
  kiv::runners::Runners runners() const;
  kiv::pairing::Pairing pairing() const;

  // Reuses the named Run or creates one on the chosen Device.
  PlacementResult<RunClient> run(const RunOptions& options) const;

 private:
  ConnectorPtr connector_;
  std::shared_ptr<Connection> connection_;
  std::optional<kiv::context::KivContext> context_;
  Deadline deadline_;
  std::vector<std::string> warnings_;
};

// Context resolution, one step per function.
ContextResult<Client> resolve_context(const ConnectorPtr& connector, kiv::context::KivContext context,
                                      Deadline deadline = std::nullopt);
ContextResult<Client> resolve_run_context(const ConnectorPtr& connector, const kiv::context::KivContext& context,
                                          Deadline deadline = std::nullopt);
ContextResult<Client> resolve_context_with_profiles(const ConnectorPtr& connector, const kiv::context::KivContext& context,
                                                    const kiv::profile::ProfileStore& store, Deadline deadline);

// Device choice for placement; errors are of kind Message.
PlacementResult<v1::Device> select_device(const std::vector<v1::Device>& devices,
                                          const kiv::resource::DeviceSelector& selector,
                                          const std::optional<std::vector<std::string>>& run_device_ids);
PlacementResult<std::optional<v1::Device>> select_default_device(
    const std::vector<v1::Device>& devices, const std::optional<std::vector<std::string>>& run_device_ids);
std::vector<v1::Device> matching_devices(const kiv::context::KivContext& context, const std::vector<v1::Device>& devices);
std::optional<kiv::resource::DeviceSelector> context_device_selector(const kiv::context::KivContext& context);
kiv::base::Status<ContextError> validate_context_selectors(const kiv::context::KivContext& context);
// "endpoint {endpoint} from the discovery descriptor {path}, which may be
// stale": where a local daemon that does not answer was looked for; a
// daemon that `answered` it is shutting down is no stale descriptor's.
std::string local_endpoint_origin(const std::string& endpoint, const kiv::error::GrpcStatus* answered = nullptr);
// Why no local daemon was found, with the remedy: "no discovery descriptor
// {path}; `kiv serve` starts one".
std::string no_local_daemon_reason();
kiv::base::Status<ContextError> context_matches_canonical_device(const kiv::context::KivContext& context,
                                                                 const v1::Device& device);
std::vector<std::string> matching_run_ids(std::string_view prefix, const std::vector<v1::Run>& runs);

// Placement helpers.
PlacementResult<std::string> resolve_run_id(const kiv::resource::RunSelector& selector, const std::vector<v1::Run>& runs);
PlacementResult<std::string> required_device_ref(const v1::Device& device);

}  // namespace kiv::client
