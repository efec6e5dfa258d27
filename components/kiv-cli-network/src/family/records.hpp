#pragma once
// The client library's Run, Runner and RunnerClass records as plain records.

#include "kiv/network/family_entries.hpp"
#include "kiv/runners.hpp"
#include "kiv/runs.hpp"

namespace kiv::cli_network::family {

kiv::network::RunRecord to_record(const kiv::runs::Run& run);
kiv::network::RunnerRecord to_record(const kiv::runners::Runner& runner);
kiv::network::RunnerClassRecord to_record(const kiv::runners::RunnerClass& runner_class);

}  // namespace kiv::cli_network::family
