// `kiv devices list` and `kiv devices get`: the daemon calls run in the
// network module; this side prints.
#include <cstdio>

#include "kiv/cli/commands/devices.hpp"
#include "kiv/cli/commands/selection.hpp"
#include "kiv/cli_common/output.hpp"

namespace kiv::cli::commands::devices {

namespace {

CommandResult write_text(std::FILE* stream, const std::string& text) {
  auto written = kiv::cli_common::write_output(stream, text);
  if (!written) return kiv::base::err(std::move(written).error());
  return 0;
}

}  // namespace

CommandResult list(const DeviceListArgs& args, const RootSelection& selection) {
  auto entries = selection::selection_entries();
  if (!entries) return kiv::base::err(std::move(entries).error());
  auto listing = entries.value()->list_devices(selection::flags_of(selection), args.endpoint);
  if (!listing) return kiv::base::err(std::move(listing).error());
  if (listing->warning) {
    auto warned = write_text(stderr, "warning: local KIV daemon is unavailable: " +
                                           kiv::cli_common::terminal_safe_lines(*listing->warning) + "\n");
    if (!warned) return warned;
  }
  return write_text(stdout, listing_text(listing.value(), args.json));
}

CommandResult get(const DeviceGetArgs& args, const RootSelection& selection) {
  auto entries = selection::selection_entries();
  if (!entries) return kiv::base::err(std::move(entries).error());
  auto device = entries.value()->get_device(selection::flags_of(selection), args.device_id, args.endpoint);
  if (!device) return kiv::base::err(std::move(device).error());
  if (args.json) return write_text(stdout, kiv::base::to_json_pretty(device_json(device.value())) + "\n");
  return print_table(std::vector<DeviceTableRow>{device_table_row(device.value(), "online")}, "(no device)");
}

}  // namespace kiv::cli::commands::devices
