#pragma once
// Fake handlers for every service of both APIs: deterministic answers for
// the tests of the host.

#include <atomic>
#include <functional>
#include <memory>

#include "kiv/http/health.hpp"
#include "kiv/http/rpc.hpp"

namespace probe {

// Runs `callback` after `milliseconds` on the probe's event loop.
using Later = std::function<void(int milliseconds, std::function<void()> callback)>;

// GetRun calls answered, and the most held at once (from the handler's
// start to its answer).
struct CallCount {
  std::atomic<std::size_t> calls{0};
  std::atomic<std::size_t> held{0};
  std::atomic<std::size_t> most{0};
  void start() {
    ++calls;
    std::size_t now = ++held;
    std::size_t seen = most.load();
    while (now > seen && !most.compare_exchange_weak(seen, now)) {
    }
  }
  void end() { --held; }
};

// The seven daemon servers, with an encoding limit when given; `count`
// (optional) counts the GetRun calls.
std::vector<std::shared_ptr<const kiv::http::rpc::ServiceServer>> daemon_servers(std::optional<std::size_t> encoding_limit,
                                                                                 Later later,
                                                                                 std::shared_ptr<CallCount> count);
// The ten driver servers, with the settings of the Runner child.
std::vector<std::shared_ptr<const kiv::http::rpc::ServiceServer>> driver_servers(Later later);
// Their full names.
std::vector<std::string> driver_service_names();

}  // namespace probe
