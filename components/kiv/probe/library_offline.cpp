// paths, context-json, resolve-endpoint and the profile store.
#include "kiv/base/json.hpp"
#include "kiv/base/quote.hpp"
#include "kiv/discovery.hpp"
#include "kiv/profile.hpp"
#include "library_commands.hpp"

namespace kiv::probe {
namespace {

using kiv::base::cli::Arg;
using kiv::base::cli::Command;
using kiv::base::cli::Matches;

Command profile_input_command(const char* name) {
  Command command(name);
  command.arg(Arg::positional("name", "NAME").make_required());
  for (const char* field : {"device-id", "device-name", "endpoint", "device-credential"})
    command.arg(Arg::option(field, field, "TEXT").hyphen_values().make_required());
  return command;
}

kiv::base::Json configured_json(const kiv::profile::ConfiguredDevice& device) {
  kiv::base::Json json = kiv::base::Json::object();
  json["name"] = device.name;
  json["device_id"] = device.device_id;
  json["device_name"] = device.device_name;
  json["endpoint"] = device.endpoint.to_string();
  return json;
}

Outcome profiles(const Matches& matches) {
  auto store = kiv::profile::ProfileStore::from_env();
  if (!store) return kiv::base::err(store.error().to_string());
  const std::string& action = *matches.subcommand_name();
  const Matches& sub = *matches.subcommand_matches();
  auto done = [](kiv::base::Status<kiv::profile::ProfileError> status) -> Outcome {
    if (!status) return kiv::base::err(status.error().to_string());
    return std::string();
  };
  auto input = [&] {
    return kiv::profile::DeviceProfileInput{*sub.value("device-id"), *sub.value("device-name"), *sub.value("endpoint"),
                                            *sub.value("device-credential")};
  };
  if (action == "list") {
    auto devices = store->list_devices();
    if (!devices) return kiv::base::err(devices.error().to_string());
    kiv::base::Json list = kiv::base::Json::array();
    for (const auto& device : devices.value()) list.push_back(configured_json(device));
    return kiv::base::to_json_compact(list) + "\n";
  }
  if (action == "get") {
    auto device = store->get_device(*sub.value("name"));
    if (!device) return kiv::base::err(device.error().to_string());
    return kiv::base::to_json_compact(configured_json(device.value())) + "\n";
  }
  if (action == "create") return done(store->create(*sub.value("name"), input()));
  if (action == "update") return done(store->update(*sub.value("name"), input()));
  if (action == "upsert") return done(store->upsert(*sub.value("name"), input()));
  if (action == "delete") return done(store->remove(*sub.value("name")));
  // resolve
  auto context = context_from_json(*sub.value("context"));
  if (!context) return kiv::base::err(context.error());
  auto resolved = store->resolve(context.value());
  if (!resolved) return kiv::base::err(resolved.error().to_string());
  kiv::base::Json json = kiv::base::Json::object();
  json["config_profile"] = resolved->config_profile;
  json["device_id"] = resolved->device_id;
  json["device_name"] = resolved->device_name;
  json["endpoint"] = resolved->endpoint.to_string();
  return kiv::base::to_json_compact(json) + "\n";
}

}  // namespace

Command offline_commands(Command root) {
  root.subcommand(Command("paths"));
  root.subcommand(Command("context-json").arg(Arg::positional("context", "JSON").make_required()));
  root.subcommand(Command("resolve-endpoint").arg(Arg::option("endpoint", "endpoint", "E").hyphen_values().raw_bytes()));
  Command store("profiles");
  store.subcommand_required = true;
  store.subcommand(Command("list"));
  store.subcommand(Command("get").arg(Arg::positional("name", "NAME").make_required()));
  for (const char* name : {"create", "update", "upsert"}) store.subcommand(profile_input_command(name));
  store.subcommand(Command("delete").arg(Arg::positional("name", "NAME").make_required()));
  store.subcommand(Command("resolve").arg(Arg::positional("context", "JSON").make_required()));
  root.subcommand(std::move(store));
  return root;
}

std::optional<Outcome> run_offline(const std::string& name, const Matches& matches) {
  if (name == "paths") {
    std::string out;
    auto descriptor = kiv::discovery::default_path();
    if (!descriptor) return Outcome(kiv::base::err(descriptor.error().to_string()));
    out += descriptor->native() + "\n";
    auto store = kiv::profile::ProfileStore::from_env();
    if (!store) return Outcome(kiv::base::err(store.error().to_string()));
    out += store->path().native() + "\n";
    return Outcome(out);
  }
  if (name == "context-json") {
    auto context = context_from_json(*matches.value("context"));
    if (!context) return Outcome(kiv::base::err(context.error()));
    return Outcome(context->to_json());
  }
  if (name == "resolve-endpoint") {
    auto endpoint = kiv::discovery::resolve(matches.value("endpoint"));
    if (!endpoint) return Outcome(kiv::base::err(endpoint.error().to_string()));
    return Outcome(endpoint.value() ? endpoint.value()->to_string() + "\n" : std::string("none\n"));
  }
  if (name == "profiles") return profiles(matches);
  return std::nullopt;
}

}  // namespace kiv::probe
