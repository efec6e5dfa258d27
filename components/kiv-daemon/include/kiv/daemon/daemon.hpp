#pragma once
// The daemon's state: its local Device with its persistent identity, the
// Runs of every caller, the Runners, routed admission. It is the Control
// the API server works through. It starts no thread: everything runs on
// the io_context it is opened with.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kiv/base/result.hpp"
#include "kiv/daemon/control.hpp"
#include "kiv/daemon/providers.hpp"

namespace boost::asio {
class io_context;
}  // namespace boost::asio

namespace kiv::daemon {

class Daemon : public Control {
 public:
  // Creates "control" under `state_root` (0700 where it creates folders)
  // and reads or creates "control/device-id"; `parent_endpoint` is what
  // Runner children are told to call back; `builtin_runtime` serves
  // "kiv.core.local". The error is the text that ends the daemon's start.
  static kiv::base::Result<std::shared_ptr<Daemon>, std::string> open_with_runner_providers_and_parent_endpoint(
      boost::asio::io_context& io, const std::filesystem::path& state_root, std::optional<std::string> parent_endpoint,
      std::optional<RunnerRuntime> builtin_runtime, std::vector<RunnerProviderConfig> providers);

  // For checks: the Runner affinities and the per-key admission locks of
  // a caller's Run.
  virtual std::size_t affinities_of(const CallerId& caller, std::string_view run_id) = 0;
  virtual std::size_t key_locks_of(const CallerId& caller, std::string_view run_id) = 0;
  // For checks: the Run affinities holding a Runner, if it is registered.
  virtual std::optional<std::uint64_t> affinity_count(std::string_view runner_id) = 0;
};

}  // namespace kiv::daemon
