#pragma once
// `kiv devices pair …` and the paired-Device trust commands
// (`kiv devices unpair|enable|disable`).

#include <cstdint>
#include <string>

#include "kiv/base/cli.hpp"
#include "kiv/base/json.hpp"
#include "kiv/cli/command_result.hpp"
#include "kiv/cli/root_args.hpp"
#include "kiv/network/family_entries.hpp"

namespace kiv::cli::commands::devices {

// Whether `name` is one of the subcommands below.
bool is_pairing_command(const std::string& name);

// The enrollment as the three lines of `connect`, or its JSON object; the
// store path's bytes that are not UTF-8 become replacement characters.
std::string enrollment_text(const kiv::network::EnrollmentRecord& enrollment);
kiv::base::Json enrollment_json(const kiv::network::EnrollmentRecord& enrollment);

// `name` is "pair", "unpair", "enable" or "disable", `matches` its own.
CommandResult pairing_command(const std::string& name, const kiv::base::cli::Matches& matches,
                              const RootSelection& selection);

}  // namespace kiv::cli::commands::devices
