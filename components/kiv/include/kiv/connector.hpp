#pragma once
// The one road from this library to a daemon: connecting (plain or paired)
// and the daemon calls the library makes. The real connector sits on the
// API clients; tests use a scripted fake.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kiv/api/daemon/v1/device.pb.h"
#include "kiv/api/daemon/v1/pairing.pb.h"
#include "kiv/api/daemon/v1/run.pb.h"
#include "kiv/api/daemon/v1/runner.pb.h"
#include "kiv/base/result.hpp"
#include "kiv/client/runner/capability_error.hpp"
#include "kiv/driver_common/display.hpp"
#include "kiv/endpoint/connect_endpoint.hpp"
#include "kiv/error.hpp"

namespace kiv::client::runner {
class RunnerClient;
}

namespace kiv::client {

namespace v1 = kiv::api::daemon::v1;

// When a connection attempt or a call must have ended; none waits without
// limit.
using Deadline = std::optional<std::chrono::steady_clock::time_point>;

template <typename T>
using CallResult = kiv::base::Result<T, kiv::error::GrpcStatus>;

// The route stamped on every Runner capability call.
struct RunnerRoute {
  std::string runner_class;
  std::optional<std::string> device_id;
  std::optional<std::string> run_id;
};

// A capability client bound to one route.
class RunnerHandle {
 public:
  virtual ~RunnerHandle() = default;
  virtual const RunnerRoute& route() const = 0;
  // DisplayService/ListDisplays on the route.
  virtual kiv::base::Result<kiv::driver_common::ObservedDisplays, kiv::client::runner::CapabilityError> list_displays()
      const = 0;
  // The capability client on the route, for every other operation; none
  // where the handle is not a real connection.
  virtual const kiv::client::runner::RunnerClient* capability_client() const { return nullptr; }
};

// One daemon connection; copies of a Client share it. Each call gives the
// response's record or the call's status (a response without its record is
// INTERNAL "<Method> response omitted <Record>").
class Connection {
 public:
  virtual ~Connection() = default;
  virtual CallResult<std::vector<v1::Device>> list_devices(Deadline deadline) = 0;
  virtual CallResult<std::vector<v1::Run>> list_runs(Deadline deadline) = 0;
  virtual CallResult<v1::Run> get_run(const std::string& run_id, Deadline deadline) = 0;
  // With a lease, the Run ends unless read again within it (GetRun).
  virtual CallResult<v1::Run> create_run(const v1::CreateRunRequest& request, std::optional<std::chrono::seconds> lease,
                                         Deadline deadline) = 0;
  virtual CallResult<v1::Run> stop_run(const std::string& run_id, int outcome, Deadline deadline) = 0;
  virtual CallResult<std::vector<v1::Runner>> list_runners(Deadline deadline) = 0;
  virtual CallResult<v1::Runner> get_runner(const std::string& runner_id, Deadline deadline) = 0;
  virtual CallResult<v1::Runner> create_runner(const v1::CreateRunnerRequest& request, Deadline deadline) = 0;
  virtual CallResult<v1::Runner> delete_runner(const std::string& runner_id,
                                               const std::optional<google::protobuf::Duration>& grace_period, bool force,
                                               Deadline deadline) = 0;
  virtual CallResult<std::vector<v1::RunnerClass>> list_runner_classes(const std::optional<v1::DeviceRef>& device,
                                                                       Deadline deadline) = 0;
  virtual CallResult<v1::CreatePairingTokenResponse> create_pairing_token(const v1::CreatePairingTokenRequest& request,
                                                                          Deadline deadline) = 0;
  virtual CallResult<v1::SetPairedDeviceEnabledResponse> set_paired_device_enabled(
      const v1::SetPairedDeviceEnabledRequest& request, Deadline deadline) = 0;
  virtual CallResult<v1::UnpairDeviceResponse> unpair_device(const v1::UnpairDeviceRequest& request, Deadline deadline) = 0;
  // The capability client for a route; the error is its CapabilityError text.
  virtual kiv::base::Result<std::shared_ptr<RunnerHandle>, std::string> runner_client(const RunnerRoute& route) = 0;
  // Whether the connection is still established, as far as this side knows
  // without a call.
  virtual bool is_up() const { return true; }
};

class Connector {
 public:
  virtual ~Connector() = default;
  // The error is the transport error's text.
  virtual kiv::base::Result<std::shared_ptr<Connection>, std::string> connect(const kiv::endpoint::ConnectEndpoint& endpoint,
                                                                              Deadline deadline) = 0;
  // Every call on the result carries "authorization: Bearer <credential>".
  // The error is the paired connection error's text.
  virtual kiv::base::Result<std::shared_ptr<Connection>, std::string> connect_paired(const std::string& endpoint_uri,
                                                                                     const std::string& credential,
                                                                                     Deadline deadline) = 0;
  // PairDevice on a plain connection of its own, opened from the URI text.
  virtual CallResult<v1::PairDeviceResponse> pair_device(const std::string& endpoint_uri,
                                                         const v1::PairDeviceRequest& request, Deadline deadline) = 0;
};

using ConnectorPtr = std::shared_ptr<Connector>;

}  // namespace kiv::client
