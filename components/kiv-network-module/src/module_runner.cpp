#include "kiv/network/runner_entries.hpp"

#include "kiv/runner/serve.hpp"

namespace kiv::network {

namespace {

RunnerOutcome serve_local_driver(LocalDriver& driver) { return kiv::runner::serve_local_driver(driver); }

}  // namespace

extern const RunnerEntries kRunnerEntries;
const RunnerEntries kRunnerEntries{serve_local_driver};

}  // namespace kiv::network
