#pragma once
// `kiv devices profiles`: the paired-device profiles saved on this machine,
// edited in this process (no daemon, no network module).

#include <optional>
#include <string>
#include <vector>

#include "kiv/base/cli.hpp"
#include "kiv/base/json.hpp"
#include "kiv/cli/command_result.hpp"
#include "kiv/cli_common/table.hpp"
#include "kiv/profile.hpp"

namespace kiv::cli::commands::devices {

struct DeviceProfileTableRow {
  std::string profile;
  std::string device_id;
  std::string name;
  std::string endpoint;

  static std::vector<kiv::cli_common::Column> columns(const kiv::cli_common::TableOptions& options);
  static std::vector<std::string> cells(const DeviceProfileTableRow& row, const kiv::cli_common::TableOptions& options);
};

DeviceProfileTableRow device_profile_table_row(const kiv::profile::ConfiguredDevice& profile);
// Never holds the credential.
kiv::base::Json configured_profile_json(const kiv::profile::ConfiguredDevice& profile);

// `create` and `update`: the credential comes as a word or from a file
// (exactly one of the two; the parser checks it).
struct ProfileWriteArgs {
  std::string name;
  std::string device_id;
  std::string device_name;
  std::string endpoint;
  std::optional<std::string> device_credential;
  std::optional<std::string> device_credential_file;

  static kiv::base::Result<ProfileWriteArgs> from_matches(const kiv::base::cli::Matches& matches);
};

// The store input; reads the credential file. Fails with the file's error.
kiv::base::Result<kiv::profile::DeviceProfileInput> profile_inputs(const ProfileWriteArgs& args);

// The body of `devices profiles`, given the matches below `profiles`.
CommandResult profiles(const kiv::base::cli::Matches& matches);

}  // namespace kiv::cli::commands::devices
