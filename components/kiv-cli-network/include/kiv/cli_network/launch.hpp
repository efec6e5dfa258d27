#pragma once
// The daemon's life from start to exit, shared by `kiv serve` and
// `kiv api-server serve`: prepare, lock the descriptor, bind, open the
// control plane, publish, announce, serve until the one shutdown token
// fires, stop the Runners, release. Everything it calls of the API server and the control plane goes
// through `LaunchPorts`, so the order, the texts and the release order can
// be checked with fakes.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kiv/api_server/supervision.hpp"
#include "kiv/base/result.hpp"
#include "kiv/cli_network/first_party_runtime.hpp"
#include "kiv/daemon/control.hpp"
#include "kiv/daemon/endpoints.hpp"
#include "kiv/daemon/providers.hpp"

namespace kiv::cli_network::serve {

using kiv::api_server::ShutdownToken;
using kiv::api_server::TaskDone;
using kiv::daemon::BoundEndpoint;
using kiv::daemon::ListenEndpoint;

struct LaunchInputs {
  std::filesystem::path working_directory;
  std::vector<ListenEndpoint> listeners;
  std::optional<std::filesystem::path> store_root;      // as given
  std::optional<std::filesystem::path> pairing_store;   // as given
  std::optional<std::filesystem::path> descriptor_path; // as given, never resolved
  bool publish = true;
  std::optional<std::uint64_t> idle_timeout_seconds;    // at least 1
  std::vector<std::filesystem::path> runner_providers;
};

// One bound listener; dropping it closes the socket and removes its file.
class BoundSocket {
 public:
  explicit BoundSocket(BoundEndpoint endpoint) : endpoint_(std::move(endpoint)) {}
  virtual ~BoundSocket() = default;
  const BoundEndpoint& endpoint() const { return endpoint_; }

 private:
  BoundEndpoint endpoint_;
};

// The descriptor's lock, taken before anything is bound, and then the
// descriptor; dropping it removes the file if still ours, then unlocks.
class DescriptorHold {
 public:
  virtual ~DescriptorHold() = default;
  // Writes the descriptor naming `endpoint`; the writer's error text.
  virtual kiv::base::Status<std::string> publish(const std::string& endpoint) = 0;
};

class LaunchPorts {
 public:
  virtual ~LaunchPorts() = default;

  // The loader's error text.
  virtual kiv::base::Result<kiv::daemon::RunnerProviderConfig, std::string> load_provider(
      const std::filesystem::path& path) = 0;
  virtual kiv::base::Result<std::filesystem::path, std::string> executable() = 0;
  // The store's error text.
  virtual kiv::base::Result<std::shared_ptr<kiv::daemon::Pairing>, std::string> open_pairing(
      const std::filesystem::path& path) = 0;
  virtual kiv::base::Result<std::filesystem::path, std::string> parent_socket(const std::filesystem::path& store_root) = 0;
  // Blocks until bound; the binder's error text.
  virtual kiv::base::Result<std::unique_ptr<BoundSocket>, std::string> bind(
      const ListenEndpoint& request, const std::shared_ptr<kiv::daemon::Pairing>& pairing) = 0;
  virtual kiv::base::Result<std::shared_ptr<kiv::daemon::Control>, std::string> open_daemon(
      const std::filesystem::path& store_root, std::string parent_endpoint, FirstPartyRunnerRuntimes builtin,
      std::vector<kiv::daemon::RunnerProviderConfig> providers) = 0;
  // Writes the lines and flushes; the system's error text.
  virtual kiv::base::Status<std::string> announce(const std::vector<std::string>& lines) = 0;
  // From now on SIGINT and SIGTERM cancel `token`; later signals change nothing.
  virtual void watch_signals(ShutdownToken token) = 0;
  virtual kiv::base::Result<std::filesystem::path, std::string> default_descriptor_path() = 0;
  // Locks the descriptor path ("another KIV API server owns …" when a
  // daemon holds it).
  virtual kiv::base::Result<std::unique_ptr<DescriptorHold>, std::string> lock_descriptor(
      const std::filesystem::path& path) = 0;
  // Serves until `token` fires and the connections drained; drops `socket`
  // before reporting.
  virtual void serve(std::unique_ptr<BoundSocket> socket, std::shared_ptr<kiv::daemon::Control> control,
                     ShutdownToken token, TaskDone done) = 0;
  virtual void watch_idle(std::shared_ptr<kiv::daemon::Control> control, std::chrono::seconds timeout,
                          ShutdownToken token, TaskDone done) = 0;
  // Stops every Runner; `done` once they are stopped.
  virtual void stop_runners(const std::shared_ptr<kiv::daemon::Control>& control, std::function<void()> done) = 0;
};

// Blocks the calling thread until the daemon has ended: success, or the
// error text.
kiv::base::Status<std::string> run_listeners(const LaunchInputs& inputs, LaunchPorts& ports);

}  // namespace kiv::cli_network::serve
