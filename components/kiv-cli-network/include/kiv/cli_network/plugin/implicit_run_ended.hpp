#pragma once
// What the command says when its implicit Run had already ended before the
// command could stop it: how, when, and whether its lease lapsed because the
// process went longer than the lease without renewing it.

#include <chrono>
#include <optional>
#include <string>

#include "kiv/runs.hpp"

namespace kiv::cli_network::plugin {

std::string implicit_run_ended(const std::string& run_id, const std::string& phase,
                               const std::optional<kiv::runs::Timestamp>& completed_at,
                               std::chrono::seconds lease, std::chrono::steady_clock::duration longest_unrenewed);

}  // namespace kiv::cli_network::plugin
