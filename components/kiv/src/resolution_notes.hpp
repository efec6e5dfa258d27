#pragma once
// The details context resolution adds to its fixed texts: what a Device
// selection was compared with, and which daemon could not be asked for a
// Run.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "kiv/connector.hpp"
#include "kiv/context.hpp"
#include "kiv/profile.hpp"

namespace kiv::client {

// ": the local daemon at {endpoint} has Device "box" (0123456789ab); paired
// profile "p" has Device "vm" (…)", and a hint when the selection is a
// profile's name. `local_endpoint` is absent when no daemon was found.
std::string unmatched_selection_detail(const kiv::context::KivContext& context,
                                       const std::optional<std::string>& local_endpoint,
                                       const std::vector<v1::Device>& local_devices,
                                       const std::vector<kiv::profile::ConfiguredDevice>& profiles,
                                       const kiv::profile::ProfileStore& store);

// " ({label} could not be asked for Run {run}; a whole Run ID does not need
// every daemon to answer)": a prefix's lookup ended by that daemon.
std::string unasked_for_prefix(const std::string& label, const std::string& run_id);
// " ({labels} could not be asked for Run {run}, which no daemon that
// answered has)".
std::string unasked_and_not_found(const std::vector<std::string>& labels, const std::string& run_id);
// "{label} could not be asked for Run {run} ({error}); the Run is on {where}".
std::string unasked_warning(const std::string& label, const std::string& run_id, const std::string& error,
                            const std::string& where);

// ": Run "X" ended as failed 12 s ago (...)": why a reused Run cannot take
// work, measured at `now`.
std::string not_running_detail(const v1::Run& run, std::chrono::system_clock::time_point now);

}  // namespace kiv::client
