#pragma once
// `kiv devices list` and `kiv devices get`: the daemon's Devices and the
// saved profiles' Devices as table rows or JSON objects.

#include <optional>
#include <string>
#include <vector>

#include "kiv/base/json.hpp"
#include "kiv/cli/command_result.hpp"
#include "kiv/cli/commands/family_args.hpp"
#include "kiv/cli/root_args.hpp"
#include "kiv/cli_common/table.hpp"
#include "kiv/network/selection_entries.hpp"

namespace kiv::cli::commands::devices {

struct DeviceTableRow {
  std::string device_id;
  std::optional<std::string> name;
  std::optional<std::string> platform;
  bool local = false;
  std::string status;
  std::optional<std::string> profile;

  static std::vector<kiv::cli_common::Column> columns(const kiv::cli_common::TableOptions& options);
  static std::vector<std::string> cells(const DeviceTableRow& row, const kiv::cli_common::TableOptions& options);
};

// "DEVICE_PLATFORM_LINUX", …; a number outside 0 to 3 is UNSPECIFIED.
std::string platform_json_name(int platform);
// The first 12 characters of the ID without its hyphens.
std::string short_device_id(const std::string& device_id);

DeviceTableRow device_table_row(const kiv::network::DeviceRecord& device, const std::string& status);
DeviceTableRow configured_device_table_row(const kiv::network::ObservationRecord& observation);
kiv::base::Json device_json(const kiv::network::DeviceRecord& device);
kiv::base::Json configured_device_json(const kiv::network::ObservationRecord& observation);

// The rendered table and a line break; `empty` under the header when there
// are no rows.
template <kiv::cli_common::TableRow Row>
std::string table_text(const std::vector<Row>& rows, const std::string& empty) {
  kiv::cli_common::TableOptions options;
  options.empty_message = empty;
  return kiv::cli_common::render(rows, options) + "\n";
}
// Writes a rendered table to standard output.
CommandResult write_table(const std::string& text);
template <kiv::cli_common::TableRow Row>
CommandResult print_table(const std::vector<Row>& rows, const std::string& empty) {
  return write_table(table_text(rows, empty));
}

// The output of `devices list` for a listing.
std::string listing_text(const kiv::network::DeviceListing& listing, bool json);

CommandResult list(const DeviceListArgs& args, const RootSelection& selection);
CommandResult get(const DeviceGetArgs& args, const RootSelection& selection);

}  // namespace kiv::cli::commands::devices
