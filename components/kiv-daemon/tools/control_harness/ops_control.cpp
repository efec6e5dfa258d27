// The Control operations by their names.
#include "harness.hpp"

namespace harness {

namespace {

using kiv::daemon::ControlError;
using kiv::daemon::ControlResult;

template <typename T, typename ToJson>
void answer(const Reply& reply, const ControlResult<T>& result, ToJson to_json) {
  if (!result) return reply.error(result.error().to_string(), code_of(result.error()));
  reply.ok(to_json(result.value()));
}

template <typename T, typename ToJson>
Json list_json(const std::vector<T>& items, ToJson to_json) {
  Json list = Json::array();
  for (const auto& item : items) list.push_back(to_json(item));
  return list;
}

kiv::daemon::TerminalRunOutcome outcome_argument(const Json& request) {
  auto text = text_argument(request, "outcome");
  if (text == "succeeded") return kiv::daemon::TerminalRunOutcome::Succeeded;
  if (text == "failed") return kiv::daemon::TerminalRunOutcome::Failed;
  if (text == "canceled") return kiv::daemon::TerminalRunOutcome::Canceled;
  throw ArgumentError{"argument `outcome` must be succeeded, failed or canceled"};
}

std::vector<kiv::resource::DeviceId> devices_argument(const Json& request) {
  std::vector<kiv::resource::DeviceId> devices;
  auto found = request.find("devices");
  if (found == request.end() || found->is_null()) return devices;
  if (!found->is_array()) throw ArgumentError{"argument `devices` must be an array of Device IDs"};
  for (const auto& item : *found) {
    if (!item.is_string()) throw ArgumentError{"argument `devices` must be an array of Device IDs"};
    auto id = kiv::resource::DeviceId::from_str(item.get<std::string>());
    if (!id) throw ArgumentError{id.error().to_string()};
    devices.push_back(std::move(id).value());
  }
  return devices;
}

kiv::runners::CreateRunner create_request(const Json& request) {
  auto runner_class = kiv::resource::RunnerClassId::from_str(text_argument(request, "runner_class"));
  if (!runner_class) throw ArgumentError{runner_class.error().to_string()};
  kiv::runners::CreateRunner create{std::nullopt, std::move(runner_class).value(), {},
                                    kiv::runners::RunnerLifecycle::Ephemeral, std::nullopt};
  if (auto device = optional_text(request, "device_id")) {
    auto id = kiv::resource::DeviceId::from_str(*device);
    if (!id) throw ArgumentError{id.error().to_string()};
    create.device_id = std::move(id).value();
  }
  create.labels = labels_argument(request);
  auto lifecycle = kiv::runners::lifecycle_from_number(static_cast<int>(integer_argument(request, "lifecycle").value_or(1)));
  if (!lifecycle) throw ArgumentError{"argument `lifecycle` must be 1, 2 or 3"};
  create.lifecycle = *lifecycle;
  if (auto idle = seconds_argument(request, "idle_timeout"))
    create.idle_timeout = kiv::runners::Duration{idle->secs, idle->nanos};
  return create;
}

}  // namespace

void add_control_operations(Operations& operations) {
  operations["list_devices"] = [](Harness& h, const Json&, Reply reply) {
    answer(reply, h.daemon->list_devices(), [](const auto& devices) { return list_json(devices, device_json); });
  };
  operations["get_device"] = [](Harness& h, const Json& request, Reply reply) {
    answer(reply, h.daemon->get_device(text_argument(request, "device_id")),
           [](const auto& device) { return device ? device_json(*device) : Json(); });
  };
  operations["create_run"] = [](Harness& h, const Json& request, Reply reply) {
    answer(reply, h.daemon->create_run(caller_argument(request), devices_argument(request), labels_argument(request),
                                 std::nullopt),
           run_json);
  };
  operations["stop_run"] = [](Harness& h, const Json& request, Reply reply) {
    h.daemon->stop_run(caller_argument(request), text_argument(request, "run_id"), outcome_argument(request),
                       [reply](ControlResult<kiv::runs::Run> stopped) { answer(reply, stopped, run_json); });
  };
  operations["list_runs"] = [](Harness& h, const Json& request, Reply reply) {
    answer(reply, h.daemon->list_runs(caller_argument(request)),
           [](const auto& runs) { return list_json(runs, run_json); });
  };
  operations["get_run"] = [](Harness& h, const Json& request, Reply reply) {
    answer(reply, h.daemon->get_run(caller_argument(request), text_argument(request, "run_id")), run_json);
  };
  operations["list_runners"] = [](Harness& h, const Json& request, Reply reply) {
    answer(reply, h.daemon->list_runners(caller_argument(request)),
           [](const auto& runners) { return list_json(runners, runner_json); });
  };
  operations["create_runner"] = [](Harness& h, const Json& request, Reply reply) {
    h.daemon->create_runner(caller_argument(request), create_request(request),
                            [reply](ControlResult<kiv::runners::Runner> created) { answer(reply, created, runner_json); });
  };
  operations["get_runner"] = [](Harness& h, const Json& request, Reply reply) {
    answer(reply, h.daemon->get_runner(caller_argument(request), text_argument(request, "runner_id")), runner_json);
  };
  operations["list_runner_classes"] = [](Harness& h, const Json& request, Reply reply) {
    answer(reply, h.daemon->list_runner_classes(optional_text(request, "device_id")),
           [](const auto& classes) { return list_json(classes, runner_class_json); });
  };
  operations["get_runner_class"] = [](Harness& h, const Json& request, Reply reply) {
    answer(reply,
           h.daemon->get_runner_class(optional_text(request, "device_id"), text_argument(request, "runner_class")),
           runner_class_json);
  };
  operations["delete_runner"] = [](Harness& h, const Json& request, Reply reply) {
    h.daemon->delete_runner(caller_argument(request), text_argument(request, "runner_id"),
                            seconds_argument(request, "grace_period"), flag_argument(request, "force", false),
                            [reply](ControlResult<kiv::runners::Runner> removed) { answer(reply, removed, runner_json); });
  };
  operations["shutdown"] = [](Harness& h, const Json&, Reply reply) {
    h.shut_down = true;
    h.daemon->shutdown([reply] { reply.ok(Json()); });
  };
  operations["has_live_runners"] = [](Harness& h, const Json&, Reply reply) { reply.ok(h.daemon->has_live_runners()); };
  operations["providers"] = [](Harness& h, const Json&, Reply reply) {
    auto registry = kiv::daemon::RunnerProviderRegistry::build_with_first_party(h.builtin_runtime, h.manifests);
    if (!registry) return reply.error(registry.error().to_string());
    Json list = Json::array();
    for (const auto& [id, provider] : registry->entries()) list.push_back(kiv::daemon::manifest_json(provider));
    reply.ok(std::move(list));
  };
}

}  // namespace harness
