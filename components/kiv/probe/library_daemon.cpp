// The operations that talk to daemons: resolution, selection, placement,
// the facades, observation and pairing.
#include <cstdint>
#include <string>

#include "kiv/base/json.hpp"
#include "kiv/devices.hpp"
#include "kiv/pairing.hpp"
#include "kiv/run_client.hpp"
#include "kiv/runners.hpp"
#include "kiv/runs.hpp"
#include "kiv/selection.hpp"
#include "library_commands.hpp"

namespace kiv::probe {
namespace {

using kiv::base::Json;
using kiv::base::cli::Arg;
using kiv::base::cli::Command;
using kiv::base::cli::Matches;
namespace v1 = kiv::client::v1;

Json context_json(const kiv::context::KivContext& context) { return Json::parse(context.to_json()); }

Json timestamp_json(const std::optional<kiv::runs::Timestamp>& value) {
  if (!value) return nullptr;
  return Json{{"seconds", value->seconds}, {"nanos", value->nanos}};
}

Json device_json(const kiv::devices::Device& device) {
  Json labels = Json::object();
  for (const auto& [k, v] : device.labels) labels[k] = v;
  return Json{{"id", device.id.str()},
              {"name", device.name},
              {"platform", v1::DevicePlatform_Name(static_cast<v1::DevicePlatform>(device.platform))},
              {"local", device.local},
              {"labels", labels}};
}

Json run_json(const kiv::runs::Run& run) {
  Json devices = Json::array();
  for (const auto& id : run.device_ids) devices.push_back(id.str());
  Json labels = Json::object();
  for (const auto& [k, v] : run.labels) labels[k] = v;
  return Json{{"id", run.id.str()},
              {"phase", v1::RunPhase_Name(static_cast<v1::RunPhase>(run.phase))},
              {"device_ids", devices},
              {"labels", labels},
              {"created_at", timestamp_json(run.created_at)},
              {"completed_at", timestamp_json(run.completed_at)}};
}

const char* lifecycle_name(kiv::runners::RunnerLifecycle lifecycle) {
  switch (lifecycle) {
    case kiv::runners::RunnerLifecycle::Ephemeral: return "ephemeral";
    case kiv::runners::RunnerLifecycle::UnlessIdle: return "unless-idle";
    case kiv::runners::RunnerLifecycle::UnlessShutdown: return "unless-shutdown";
  }
  return "";
}

Json runner_json(const kiv::runners::Runner& runner) {
  Json idle = nullptr;
  if (runner.idle_timeout) idle = Json{{"seconds", runner.idle_timeout->seconds}, {"nanos", runner.idle_timeout->nanos}};
  return Json{{"id", runner.id.str()},
              {"device_id", runner.device_id.str()},
              {"runner_class", runner.runner_class.str()},
              {"lifecycle", lifecycle_name(runner.lifecycle)},
              {"idle_timeout", idle},
              {"phase", v1::RunnerPhase_Name(static_cast<v1::RunnerPhase>(runner.phase))},
              {"process_id", runner.process_id ? Json(*runner.process_id) : Json(nullptr)},
              {"active_operations", runner.active_operations}};
}

Json runner_class_json(const kiv::runners::RunnerClass& runner_class) {
  Json lifecycles = Json::array();
  for (auto lifecycle : runner_class.supported_lifecycles) lifecycles.push_back(lifecycle_name(lifecycle));
  return Json{{"id", runner_class.id.str()},
              {"device_id", runner_class.device_id ? Json(runner_class.device_id->str()) : Json(nullptr)},
              {"display_name", runner_class.display_name},
              {"supported_lifecycles", lifecycles},
              {"available", runner_class.available}};
}

Outcome line(const Json& json) { return kiv::base::to_json_compact(json) + "\n"; }

template <typename T, typename F>
Outcome list_of(const T& items, F to_json) {
  Json array = Json::array();
  for (const auto& item : items) array.push_back(to_json(item));
  return line(array);
}

kiv::base::Result<kiv::client::Client, std::string> local_client(const kiv::client::ConnectorPtr& connector,
                                                                 const std::optional<std::string>& endpoint) {
  auto client = kiv::client::Client::discover(connector, endpoint);
  if (!client) return kiv::base::err(client.error().to_string());
  if (!client.value()) return kiv::base::err(std::string("no local daemon was found"));
  return std::move(*client.value());
}

std::optional<kiv::resource::DeviceId> device_option(const Matches& matches, std::string& problem) {
  auto text = matches.value("device-id");
  if (!text) return std::nullopt;
  auto id = kiv::resource::DeviceId::from_str(*text);
  if (!id) {
    problem = id.error().to_string();
    return std::nullopt;
  }
  return id.value();
}

Outcome place(const kiv::client::ConnectorPtr& connector, const Matches& matches) {
  auto context = context_from_json(*matches.value("context"));
  if (!context) return kiv::base::err(context.error());
  kiv::client::RunOptions options;
  if (matches.flag("new")) options.run = kiv::client::RunTarget::fresh();
  if (auto run = matches.value("run")) {
    auto selector = kiv::resource::RunSelector::parse(*run);
    if (!selector) return kiv::base::err(selector.error().to_string());
    options.run = kiv::client::RunTarget::existing(selector->prefix);
  }
  if (auto device_id = matches.value("device-id")) {
    auto selector = kiv::resource::DeviceSelector::parse_id(*device_id);
    if (!selector) return kiv::base::err(selector.error().to_string());
    options.device = selector.value();
  }
  options.device.name = matches.value("device");
  auto client = kiv::client::Client::from_context(connector, context.value());
  if (!client) return kiv::base::err(client.error().to_string());
  auto placed = client->run(options);
  if (!placed) return kiv::base::err(placed.error().to_string());
  auto runner = placed->runner();
  if (!runner) return kiv::base::err(runner.error().to_string());
  const auto& route = runner.value()->route();
  Json json = Json::object();
  json["runner_class"] = route.runner_class;
  if (route.device_id) json["device_id"] = *route.device_id;
  if (route.run_id) json["run_id"] = *route.run_id;
  return line(json);
}

Outcome runs(const kiv::client::ConnectorPtr& connector, const Matches& top) {
  const std::string& action = *top.subcommand_name();
  const Matches& matches = *top.subcommand_matches();
  auto client = local_client(connector, top.value("endpoint"));
  if (!client) return kiv::base::err(client.error());
  auto facade = client->runs();
  auto one = [](const kiv::runs::RunResult<kiv::runs::Run>& run) -> Outcome {
    if (!run) return kiv::base::err(run.error().to_string());
    return line(run_json(run.value()));
  };
  if (action == "list") {
    auto listed = facade.list();
    if (!listed) return kiv::base::err(listed.error().to_string());
    return list_of(listed.value(), run_json);
  }
  if (action == "create") {
    std::vector<kiv::resource::DeviceId> ids;
    for (const auto& text : matches.values("device-ids")) {
      auto id = kiv::resource::DeviceId::from_str(text);
      if (!id) return kiv::base::err(id.error().to_string());
      ids.push_back(id.value());
    }
    return one(facade.create(std::move(ids), {}));
  }
  auto selector = kiv::resource::RunSelector::parse(*matches.value("run"));
  if (!selector) return kiv::base::err(selector.error().to_string());
  if (action == "get") return one(facade.get(selector.value()));
  const std::string outcome = matches.value("outcome").value_or("canceled");
  kiv::runs::StopOutcome stop = outcome == "succeeded" ? kiv::runs::StopOutcome::Succeeded
                                : outcome == "failed"  ? kiv::runs::StopOutcome::Failed
                                                       : kiv::runs::StopOutcome::Canceled;
  return one(facade.stop(selector.value(), stop));
}

Outcome runners(const kiv::client::ConnectorPtr& connector, const Matches& top) {
  const std::string& action = *top.subcommand_name();
  const Matches& matches = *top.subcommand_matches();
  auto client = local_client(connector, top.value("endpoint"));
  if (!client) return kiv::base::err(client.error());
  auto facade = client->runners();
  std::string problem;
  auto device = device_option(matches, problem);
  if (!problem.empty()) return kiv::base::err(problem);
  auto one = [](const kiv::runners::RunnerResult<kiv::runners::Runner>& runner) -> Outcome {
    if (!runner) return kiv::base::err(runner.error().to_string());
    return line(runner_json(runner.value()));
  };
  if (action == "list") {
    auto listed = facade.list();
    if (!listed) return kiv::base::err(listed.error().to_string());
    return list_of(listed.value(), runner_json);
  }
  if (action == "classes") {
    auto listed = facade.classes(device);
    if (!listed) return kiv::base::err(listed.error().to_string());
    return list_of(listed.value(), runner_class_json);
  }
  if (action == "create") {
    auto runner_class = kiv::resource::RunnerClassId::from_str(*matches.value("class"));
    if (!runner_class) return kiv::base::err(runner_class.error().to_string());
    const std::string lifecycle = matches.value("lifecycle").value_or("ephemeral");
    kiv::runners::CreateRunner request{device, runner_class.value(), {},
                                       lifecycle == "unless-idle"       ? kiv::runners::RunnerLifecycle::UnlessIdle
                                       : lifecycle == "unless-shutdown" ? kiv::runners::RunnerLifecycle::UnlessShutdown
                                                                        : kiv::runners::RunnerLifecycle::Ephemeral,
                                       std::nullopt};
    if (auto idle = matches.value("idle-seconds")) request.idle_timeout = kiv::runners::Duration{std::stoull(*idle), 0};
    return one(facade.create(request));
  }
  auto selector = kiv::resource::RunnerSelector::parse(*matches.value("runner"));
  if (!selector) return kiv::base::err(selector.error().to_string());
  if (action == "get") return one(facade.get(selector.value(), device));
  std::optional<kiv::runners::Duration> grace;
  if (auto seconds = matches.value("grace-seconds")) grace = kiv::runners::Duration{std::stoull(*seconds), 0};
  return one(facade.stop(selector.value(), device, grace, matches.flag("force")));
}

Outcome pair(const kiv::client::ConnectorPtr& connector, const Matches& top) {
  const std::string& action = *top.subcommand_name();
  const Matches& matches = *top.subcommand_matches();
  if (action == "enroll") {
    auto store = kiv::profile::ProfileStore::from_env();
    if (!store) return kiv::base::err(store.error().to_string());
    auto endpoint = matches.value("endpoint");
    if (!endpoint) endpoint = top.value("endpoint");
    if (!endpoint) return kiv::base::err(std::string("enroll needs --endpoint"));
    kiv::pairing::EnrollmentInputs inputs{store.value(),           *endpoint,                  *matches.value("token"),
                                          *matches.value("label"), matches.value("device-id"), matches.value("profile")};
    auto enrolled = kiv::pairing::Pairing::enroll(connector, inputs);
    if (!enrolled) return kiv::base::err(enrolled.error().to_string());
    return line(Json{{"device_id", enrolled->device_id},
                     {"device_name", enrolled->device_name},
                     {"profile", enrolled->profile},
                     {"endpoint", enrolled->endpoint},
                     {"credentials_file", enrolled->credentials_file.native()}});
  }
  auto client = local_client(connector, top.value("endpoint"));
  if (!client) return kiv::base::err(client.error());
  auto pairing = client->pairing();
  if (action == "create-token") {
    std::optional<std::uint64_t> ttl;
    if (auto text = matches.value("ttl")) ttl = std::stoull(*text);
    auto token = pairing.create_token(ttl);
    if (!token) return kiv::base::err(token.error().to_string());
    return line(Json{{"token", token.value()}});
  }
  auto selector = kiv::pairing::PairedDeviceSelector::parse(*matches.value("selector"));
  if (!selector) return kiv::base::err(selector.error().to_string());
  auto flag = action == "unpair" ? pairing.unpair(selector.value()) : pairing.set_enabled(selector.value(), action == "enable");
  if (!flag) return kiv::base::err(flag.error().to_string());
  return line(Json{{action == "unpair" ? "removed" : "changed", flag.value()}});
}

}  // namespace

Command daemon_commands(Command root) {
  auto endpoint = [] { return Arg::option("endpoint", "endpoint", "E").hyphen_values().make_global(); };
  root.subcommand(Command("resolve").arg(Arg::positional("context", "JSON").make_required()));
  Command selected("selected");
  for (const char* name : {"device", "device-id", "run", "endpoint"}) selected.arg(Arg::option(name, name, "TEXT").hyphen_values());
  root.subcommand(std::move(selected));
  Command place("place");
  place.arg(Arg::positional("context", "JSON").make_required());
  place.arg(Arg::flag("new", "new").conflicts("run"));
  for (const char* name : {"run", "device-id", "device"}) place.arg(Arg::option(name, name, "TEXT").hyphen_values());
  root.subcommand(std::move(place));

  Command devices("devices");
  devices.subcommand_required = true;
  devices.arg(endpoint());
  devices.subcommand(Command("list"));
  devices.subcommand(Command("get").arg(Arg::positional("selector", "P").make_required()));
  root.subcommand(std::move(devices));
  root.subcommand(Command("observe"));

  Command runs_command("runs");
  runs_command.subcommand_required = true;
  runs_command.arg(endpoint());
  runs_command.subcommand(Command("list"));
  runs_command.subcommand(Command("get").arg(Arg::positional("run", "P").make_required()));
  runs_command.subcommand(Command("stop")
                              .arg(Arg::positional("run", "P").make_required())
                              .arg(Arg::positional("outcome", "OUTCOME").one_of({"canceled", "succeeded", "failed"})));
  runs_command.subcommand(Command("create").arg(Arg::positional("device-ids", "DEVICE_ID").repeated()));
  root.subcommand(std::move(runs_command));

  Command runners_command("runners");
  runners_command.subcommand_required = true;
  runners_command.arg(endpoint());
  auto device_id = [] { return Arg::option("device-id", "device-id", "ID"); };
  runners_command.subcommand(Command("list"));
  runners_command.subcommand(Command("classes").arg(device_id()));
  runners_command.subcommand(Command("get").arg(Arg::positional("runner", "P").make_required()).arg(device_id()));
  runners_command.subcommand(Command("create")
                                 .arg(Arg::positional("class", "CLASS").make_required())
                                 .arg(Arg::positional("lifecycle", "LIFECYCLE").one_of({"ephemeral", "unless-idle", "unless-shutdown"}))
                                 .arg(Arg::option("idle-seconds", "idle-seconds", "S").checked(kiv::base::cli::u64_value()))
                                 .arg(device_id()));
  runners_command.subcommand(Command("stop")
                                 .arg(Arg::positional("runner", "P").make_required())
                                 .arg(device_id())
                                 .arg(Arg::option("grace-seconds", "grace-seconds", "S").checked(kiv::base::cli::u64_value()))
                                 .arg(Arg::flag("force", "force")));
  root.subcommand(std::move(runners_command));

  Command pair_command("pair");
  pair_command.subcommand_required = true;
  pair_command.arg(endpoint());
  pair_command.subcommand(Command("create-token").arg(Arg::option("ttl", "ttl", "SECONDS").checked(kiv::base::cli::u64_value())));
  Command enroll("enroll");
  for (const char* name : {"token", "label"}) enroll.arg(Arg::option(name, name, "TEXT").hyphen_values().make_required());
  for (const char* name : {"device-id", "profile"}) enroll.arg(Arg::option(name, name, "TEXT").hyphen_values());
  pair_command.subcommand(std::move(enroll));
  for (const char* name : {"enable", "disable", "unpair"})
    pair_command.subcommand(Command(name).arg(Arg::positional("selector", "SELECTOR").make_required()));
  root.subcommand(std::move(pair_command));
  return root;
}

std::optional<Outcome> run_daemon(const std::string& name, const Matches& matches, const kiv::client::ConnectorPtr& connector) {
  if (name == "resolve") {
    auto context = context_from_json(*matches.value("context"));
    if (!context) return Outcome(kiv::base::err(context.error()));
    auto client = kiv::client::Client::from_context(connector, context.value());
    if (!client) return Outcome(kiv::base::err(client.error().to_string()));
    return Outcome(client->context()->to_json() + "\n");
  }
  if (name == "selected") {
    kiv::selection::RootSelection selection{matches.value("device"), matches.value("device-id"), matches.value("run")};
    auto found = kiv::client::Client::selected(connector, selection, matches.value("endpoint"));
    if (!found) return Outcome(kiv::base::err(found.error().to_string()));
    if (!found.value()) return Outcome(std::string("none\n"));
    const auto& [client, resolved] = *found.value();
    Json json = Json::object();
    json["context"] = client.context() ? context_json(*client.context()) : Json(nullptr);
    json["device"] = resolved.device ? device_json(*resolved.device) : Json(nullptr);
    json["run"] = resolved.run ? run_json(*resolved.run) : Json(nullptr);
    return line(json);
  }
  if (name == "place") return place(connector, matches);
  if (name == "devices") {
    auto client = local_client(connector, matches.value("endpoint"));
    if (!client) return Outcome(kiv::base::err(client.error()));
    const Matches& sub = *matches.subcommand_matches();
    if (*matches.subcommand_name() == "list") {
      auto listed = client->devices().list();
      if (!listed) return Outcome(kiv::base::err(listed.error().to_string()));
      return list_of(listed.value(), device_json);
    }
    auto selector = kiv::resource::DeviceSelector::parse_id(*sub.value("selector"));
    if (!selector) return Outcome(kiv::base::err(selector.error().to_string()));
    auto device = client->devices().get(selector.value());
    if (!device) return Outcome(kiv::base::err(device.error().to_string()));
    return line(device_json(device.value()));
  }
  if (name == "observe") {
    auto store = kiv::profile::ProfileStore::from_env();
    if (!store) return Outcome(kiv::base::err(store.error().to_string()));
    auto observed = kiv::devices::observe_configured(connector, store.value());
    if (!observed) return Outcome(kiv::base::err(observed.error().to_string()));
    return list_of(observed.value(), [](const kiv::devices::ConfiguredDeviceObservation& observation) {
      return Json{{"profile", observation.configured.name},
                  {"device_id", observation.configured.device_id},
                  {"status", kiv::devices::status_text(observation.status)}};
    });
  }
  if (name == "runs") return runs(connector, matches);
  if (name == "runners") return runners(connector, matches);
  if (name == "pair") return pair(connector, matches);
  return std::nullopt;
}

}  // namespace kiv::probe
