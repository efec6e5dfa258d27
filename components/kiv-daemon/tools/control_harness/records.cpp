// Arguments read from a request line, and the records written back.
#include "harness.hpp"

#include "kiv/base/quote.hpp"

namespace harness {

void Reply::ok(Json result) const {
  Json line = Json::object();
  if (id_) line["id"] = *id_;
  line["ok"] = std::move(result);
  write_(std::move(line));
}

void Reply::error(const std::string& text, std::optional<int> code) const {
  Json line = Json::object();
  if (id_) line["id"] = *id_;
  line["error"] = kiv::base::lossy_utf8(text);
  if (code) line["code"] = *code;
  write_(std::move(line));
}

namespace {

const Json* member(const Json& request, const char* name) {
  auto found = request.find(name);
  if (found == request.end() || found->is_null()) return nullptr;
  return &*found;
}

[[noreturn]] void refuse(const char* name, const char* expected) {
  throw ArgumentError{std::string("argument `") + name + "` must be " + expected};
}

}  // namespace

std::optional<std::string> optional_text(const Json& request, const char* name) {
  const Json* value = member(request, name);
  if (!value) return std::nullopt;
  if (!value->is_string()) refuse(name, "a string");
  return value->get<std::string>();
}

std::string text_argument(const Json& request, const char* name) {
  auto value = optional_text(request, name);
  if (!value) throw ArgumentError{std::string("argument `") + name + "` is required"};
  return *value;
}

kiv::daemon::CallerId caller_argument(const Json& request) {
  auto text = optional_text(request, "caller");
  if (!text) return kiv::daemon::CallerId::local_owner();
  auto caller = kiv::daemon::CallerId::from_text(*text);
  if (!caller) refuse("caller", "\"local-owner\" or \"paired-device:ID\"");
  return *caller;
}

std::optional<kiv::base::Duration> seconds_argument(const Json& request, const char* name) {
  const Json* value = member(request, name);
  if (!value) return std::nullopt;
  if (!value->is_number()) refuse(name, "a number of seconds");
  auto duration = kiv::base::Duration::from_secs_f64(value->get<double>());
  if (!duration) refuse(name, "a non-negative number of seconds");
  return duration;
}

bool flag_argument(const Json& request, const char* name, bool fallback) {
  const Json* value = member(request, name);
  if (!value) return fallback;
  if (!value->is_boolean()) refuse(name, "true or false");
  return value->get<bool>();
}

std::optional<std::int64_t> integer_argument(const Json& request, const char* name) {
  const Json* value = member(request, name);
  if (!value) return std::nullopt;
  if (!value->is_number_integer()) refuse(name, "an integer");
  return value->get<std::int64_t>();
}

std::map<std::string, std::string> labels_argument(const Json& request) {
  std::map<std::string, std::string> labels;
  const Json* value = member(request, "labels");
  if (!value) return labels;
  if (!value->is_object()) refuse("labels", "an object of strings");
  for (const auto& [key, text] : value->items()) {
    if (!text.is_string()) refuse("labels", "an object of strings");
    labels[key] = text.get<std::string>();
  }
  return labels;
}

Json timestamp_json(const std::optional<kiv::runs::Timestamp>& timestamp) {
  if (!timestamp) return Json();
  return Json{{"seconds", timestamp->seconds}, {"nanos", timestamp->nanos}};
}

namespace {

Json labels_json(const std::map<std::string, std::string>& labels) {
  Json object = Json::object();
  for (const auto& [key, value] : labels) object[key] = value;
  return object;
}

}  // namespace

Json device_json(const kiv::devices::Device& device) {
  return Json{{"id", device.id.str()},
              {"name", device.name},
              {"platform", device.platform},
              {"local", device.local},
              {"labels", labels_json(device.labels)}};
}

Json run_json(const kiv::runs::Run& run) {
  Json devices = Json::array();
  for (const auto& device : run.device_ids) devices.push_back(device.str());
  return Json{{"id", run.id.str()},
              {"phase", run.phase},
              {"device_ids", std::move(devices)},
              {"labels", labels_json(run.labels)},
              {"created_at", timestamp_json(run.created_at)},
              {"completed_at", timestamp_json(run.completed_at)}};
}

Json runner_json(const kiv::runners::Runner& runner) {
  Json idle = Json();
  if (runner.idle_timeout) idle = Json{{"seconds", runner.idle_timeout->seconds}, {"nanos", runner.idle_timeout->nanos}};
  // The wire's process ID: 0 for a remote Runner.
  return Json{{"id", runner.id.str()},
              {"device_id", runner.device_id.str()},
              {"runner_class", runner.runner_class.str()},
              {"labels", labels_json(runner.labels)},
              {"lifecycle", kiv::runners::lifecycle_number(runner.lifecycle)},
              {"idle_timeout", std::move(idle)},
              {"phase", runner.phase},
              {"created_at", timestamp_json(runner.created_at)},
              {"process_id", runner.process_id.value_or(0)},
              {"active_operations", runner.active_operations},
              {"idle_deadline", timestamp_json(runner.idle_deadline)}};
}

Json runner_class_json(const kiv::runners::RunnerClass& runner_class) {
  Json lifecycles = Json::array();
  for (auto lifecycle : runner_class.supported_lifecycles) lifecycles.push_back(kiv::runners::lifecycle_number(lifecycle));
  return Json{{"id", runner_class.id.str()},
              {"device_id", runner_class.device_id ? Json(runner_class.device_id->str()) : Json()},
              {"display_name", runner_class.display_name},
              {"supported_lifecycles", std::move(lifecycles)},
              {"available", runner_class.available}};
}

int code_of(const kiv::daemon::ControlError& error) { return static_cast<int>(error.code()); }
int code_of(const kiv::daemon::PairingError& error) { return static_cast<int>(error.code()); }

}  // namespace harness
