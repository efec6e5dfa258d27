// `kiv devices profiles list|get|create|update|delete` on the local store.
#include "kiv/cli/commands/device_profiles.hpp"

#include <cstdio>

#include "kiv/cli/commands/devices.hpp"
#include "kiv/cli/secret_file.hpp"
#include "kiv/cli_common/output.hpp"

namespace kiv::cli::commands::devices {

namespace {

using kiv::base::err;
using kiv::profile::ProfileStore;

CommandResult write_stdout(const std::string& text) {
  auto written = kiv::cli_common::write_output(stdout, text);
  if (!written) return err(std::move(written).error());
  return 0;
}

CommandResult list_profiles(const ProfileStore& store, bool json) {
  std::vector<kiv::profile::ConfiguredDevice> profiles;
  auto listed = store.list_devices();
  if (listed) {
    profiles = std::move(listed).value();
  } else if (!listed.error().is_missing_store()) {
    return err(listed.error().to_string());
  }
  if (json) {
    kiv::base::Json out = kiv::base::Json::array();
    for (const auto& profile : profiles) out.push_back(configured_profile_json(profile));
    return write_stdout(kiv::base::to_json_pretty(out) + "\n");
  }
  std::vector<DeviceProfileTableRow> rows;
  for (const auto& profile : profiles) rows.push_back(device_profile_table_row(profile));
  return print_table(rows, "(no device profiles)");
}

CommandResult get_profile(const ProfileStore& store, const std::string& name, bool json) {
  auto profile = store.get_device(name);
  if (!profile) return err(profile.error().to_string());
  if (json) return write_stdout(kiv::base::to_json_pretty(configured_profile_json(profile.value())) + "\n");
  return print_table(std::vector<DeviceProfileTableRow>{device_profile_table_row(profile.value())},
                     "(no device profiles)");
}

CommandResult done(const kiv::base::Status<kiv::profile::ProfileError>& status) {
  if (!status) return err(status.error().to_string());
  return 0;
}

}  // namespace

std::vector<kiv::cli_common::Column> DeviceProfileTableRow::columns(const kiv::cli_common::TableOptions&) {
  return {{"PROFILE"}, {"DEVICE ID"}, {"NAME"}, {"ENDPOINT"}};
}

std::vector<std::string> DeviceProfileTableRow::cells(const DeviceProfileTableRow& row,
                                                      const kiv::cli_common::TableOptions&) {
  return {row.profile, row.device_id, row.name, row.endpoint};
}

DeviceProfileTableRow device_profile_table_row(const kiv::profile::ConfiguredDevice& profile) {
  return DeviceProfileTableRow{profile.name, short_device_id(profile.device_id), profile.device_name,
                               profile.endpoint.to_string()};
}

kiv::base::Json configured_profile_json(const kiv::profile::ConfiguredDevice& profile) {
  kiv::base::Json out = kiv::base::Json::object();
  out["config_profile"] = profile.name;
  out["device_id"] = profile.device_id;
  out["endpoint"] = profile.endpoint.to_string();
  out["labels"] = nullptr;
  out["local"] = false;
  out["name"] = profile.device_name;
  out["platform"] = nullptr;
  out["source"] = "configured_profile";
  out["status"] = "configured";
  return out;
}

kiv::base::Result<ProfileWriteArgs> ProfileWriteArgs::from_matches(const kiv::base::cli::Matches& matches) {
  ProfileWriteArgs args;
  for (auto [id, field] : {std::pair{"name", &args.name}, std::pair{"device_id", &args.device_id},
                           std::pair{"device_name", &args.device_name}, std::pair{"endpoint", &args.endpoint}}) {
    auto value = matches.required_value(id);
    if (!value) return err(std::move(value).error());
    *field = std::move(value).value();
  }
  args.device_credential = matches.value("device_credential");
  args.device_credential_file = matches.value("device_credential_file");
  return args;
}

kiv::base::Result<kiv::profile::DeviceProfileInput> profile_inputs(const ProfileWriteArgs& args) {
  std::string credential;
  if (args.device_credential_file) {
    auto read = read_secret_file("credential", *args.device_credential_file);
    if (!read) return err(std::move(read).error());
    credential = std::move(read).value();
  } else if (args.device_credential) {
    credential = *args.device_credential;
  }
  // Refused before the store is opened, naming the option; the values are
  // never echoed.
  if (auto fault = kiv::profile::credential_fault(credential)) {
    const char* option = args.device_credential_file ? "--device-credential-file" : "--device-credential";
    return err("the credential of " + std::string(option) + " " + *fault);
  }
  if (auto endpoint = kiv::profile::validate_remote_endpoint(args.endpoint);
      endpoint && endpoint->has_user_information())
    return err(std::string("--endpoint must not hold user information (\"user:password@\"): "
                           "`kiv devices profiles list` shows the endpoint; give the credential with "
                           "--device-credential-file"));
  return kiv::profile::DeviceProfileInput{args.device_id, args.device_name, args.endpoint, std::move(credential)};
}

CommandResult profiles(const kiv::base::cli::Matches& matches) {
  const std::string* sub = matches.subcommand_name();
  const kiv::base::cli::Matches* sub_matches = matches.subcommand_matches();
  if (sub == nullptr || sub_matches == nullptr) return err("missing devices profiles subcommand");

  std::optional<kiv::profile::DeviceProfileInput> input;
  std::string name;
  if (*sub == "create" || *sub == "update") {
    auto args = ProfileWriteArgs::from_matches(*sub_matches);
    if (!args) return err(std::move(args).error());
    // The credential file is read before the store is opened.
    auto read = profile_inputs(args.value());
    if (!read) return err(std::move(read).error());
    input = std::move(read).value();
    name = args->name;
  } else if (*sub != "list") {
    auto value = sub_matches->required_value("name");
    if (!value) return err(std::move(value).error());
    name = std::move(value).value();
  }

  auto store = ProfileStore::from_env();
  if (!store) return err(store.error().to_string());
  if (*sub == "list") return list_profiles(store.value(), sub_matches->flag("json"));
  if (*sub == "get") return get_profile(store.value(), name, sub_matches->flag("json"));
  if (*sub == "create") return done(store->create(name, *input));
  if (*sub == "update") return done(store->update(name, *input));
  if (*sub == "delete") return done(store->remove(name));
  return err("unknown devices profiles subcommand " + *sub);
}

}  // namespace kiv::cli::commands::devices
