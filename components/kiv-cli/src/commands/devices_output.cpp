// Rows, JSON objects and the table of the devices commands.
#include <algorithm>

#include "kiv/cli/commands/devices.hpp"
#include "kiv/cli_common/output.hpp"
#include "kiv/cli_common/table_value.hpp"

namespace kiv::cli::commands::devices {

namespace {

const char* platform_value_name(int platform) {
  switch (platform) {
    case 1: return "LINUX";
    case 2: return "MACOS";
    case 3: return "WINDOWS";
    default: return "UNSPECIFIED";
  }
}

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

std::optional<std::string> unless_empty(const std::string& text) {
  if (text.empty()) return std::nullopt;
  return text;
}

kiv::base::Json labels_json(const std::map<std::string, std::string>& labels) {
  kiv::base::Json out = kiv::base::Json::object();
  for (const auto& [key, value] : labels) out[key] = value;  // a std::map is already in byte order
  return out;
}

// The observed Device's name, else the profile's, else none.
std::optional<std::string> observed_name(const kiv::network::ObservationRecord& observation) {
  if (observation.observed && !observation.observed->name.empty()) return observation.observed->name;
  return unless_empty(observation.configured_name);
}

}  // namespace

std::vector<kiv::cli_common::Column> DeviceTableRow::columns(const kiv::cli_common::TableOptions&) {
  return {{"DEVICE ID"}, {"NAME"}, {"PLATFORM"}, {"LOCAL"}, {"STATUS"}, {"PROFILE"}};
}

std::vector<std::string> DeviceTableRow::cells(const DeviceTableRow& row, const kiv::cli_common::TableOptions&) {
  return {row.device_id,          row.name.value_or("-"), row.platform.value_or("-"), kiv::cli_common::table_value(row.local),
          row.status,             row.profile.value_or("-")};
}

std::string platform_json_name(int platform) { return std::string("DEVICE_PLATFORM_") + platform_value_name(platform); }

std::string short_device_id(const std::string& device_id) {
  std::string out;
  for (char c : device_id) {
    if (c == '-') continue;
    if (out.size() == 12) break;
    out.push_back(c);
  }
  return out;
}

DeviceTableRow device_table_row(const kiv::network::DeviceRecord& device, const std::string& status) {
  return DeviceTableRow{short_device_id(device.device_id), unless_empty(device.name),
                        lower(platform_value_name(device.platform)), device.local, status, std::nullopt};
}

DeviceTableRow configured_device_table_row(const kiv::network::ObservationRecord& observation) {
  std::optional<std::string> platform;
  if (observation.observed) platform = lower(platform_value_name(observation.observed->platform));
  return DeviceTableRow{short_device_id(observation.configured_device_id), observed_name(observation), platform, false,
                        observation.status, observation.profile_name};
}

kiv::base::Json device_json(const kiv::network::DeviceRecord& device) {
  kiv::base::Json out = kiv::base::Json::object();
  out["device_id"] = device.device_id;
  out["labels"] = labels_json(device.labels);
  out["local"] = device.local;
  out["name"] = device.name;
  out["platform"] = platform_json_name(device.platform);
  return out;
}

kiv::base::Json configured_device_json(const kiv::network::ObservationRecord& observation) {
  kiv::base::Json out = kiv::base::Json::object();
  out["config_profile"] = observation.profile_name;
  out["device_id"] = observation.configured_device_id;
  out["endpoint"] = observation.endpoint;
  out["labels"] = observation.observed ? labels_json(observation.observed->labels) : kiv::base::Json(nullptr);
  out["local"] = false;
  out["name"] = observed_name(observation).value_or("");
  out["platform"] =
      observation.observed ? kiv::base::Json(platform_json_name(observation.observed->platform)) : kiv::base::Json(nullptr);
  out["source"] = "configured_profile";
  out["status"] = observation.status;
  return out;
}

CommandResult write_table(const std::string& text) {
  auto written = kiv::cli_common::write_output(stdout, text);
  if (!written) return kiv::base::err(std::move(written).error());
  return 0;
}

std::string listing_text(const kiv::network::DeviceListing& listing, bool json) {
  if (json) {
    kiv::base::Json out = kiv::base::Json::array();
    for (const auto& device : listing.devices) {
      kiv::base::Json object = device_json(device);
      object["source"] = "daemon";
      object["status"] = "online";
      out.push_back(std::move(object));
    }
    for (const auto& observation : listing.observations) out.push_back(configured_device_json(observation));
    return kiv::base::to_json_pretty(out) + "\n";
  }
  std::vector<DeviceTableRow> rows;
  for (const auto& device : listing.devices) rows.push_back(device_table_row(device, "online"));
  for (const auto& observation : listing.observations) rows.push_back(configured_device_table_row(observation));
  return table_text(rows, "(no devices)");
}

}  // namespace kiv::cli::commands::devices
