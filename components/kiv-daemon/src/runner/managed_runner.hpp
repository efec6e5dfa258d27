#pragma once
// One entry of the Runner registry, and what a successful start reports.

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "kiv/api/daemon/v1/runner.pb.h"
#include "kiv/daemon/control.hpp"
#include "kiv/daemon/runner_channel.hpp"
#include "runner/child_process.hpp"

namespace kiv::daemon {

namespace v1 = kiv::api::daemon::v1;

// What a readiness check reports.
struct ReflectedRuntime {
  std::string name;  // the provider's RunnerClass ID
  std::map<std::string, std::string> labels;
};

struct ManagedRunner {
  v1::Runner runner;                              // the record GetRunner and ListRunners report
  std::shared_ptr<ManagedRunnerRuntime> runtime;  // the daemon's child; null for a remote endpoint
  RunnerChannel channel;
  std::string reflected_name;
  std::uint64_t affinity_count = 0;
  CallerId owner = CallerId::local_owner();  // who created it; not on the wire
  std::uint64_t failed_order = 0;  // when FAILED: later failures have larger numbers
  bool liveness_watched = false;   // a child's answers are watched while calls wait on it
  bool for_calls = false;          // started by routed admission: stops as a spare when idle
  std::uint64_t idle_period = 0;   // for_calls: its idle period now; 0: in use
};

}  // namespace kiv::daemon
