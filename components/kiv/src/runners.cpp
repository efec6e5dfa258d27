#include "kiv/runners.hpp"

#include <limits>

#include "kiv/base/quote.hpp"

namespace kiv::runners {
namespace {

using kiv::base::err;
using kiv::base::Ok;
using kiv::error::ClientError;
namespace v1 = kiv::client::v1;

RunnerError omitted(const char* part) { return RunnerError(RunnerError::Kind::Omitted, std::string("Runner response omitted ") + part); }
RunnerError identity(const kiv::resource::IdentityError& error) { return RunnerError(RunnerError::Kind::Identity, error.to_string()); }

std::optional<kiv::runs::Timestamp> timestamp(bool present, const google::protobuf::Timestamp& value) {
  if (!present) return std::nullopt;
  return kiv::runs::Timestamp{value.seconds(), value.nanos()};
}

// Negative parts read as zero; whole seconds carried out of the nanoseconds.
Duration normalised(const google::protobuf::Duration& value) {
  std::uint64_t seconds = value.seconds() < 0 ? 0 : static_cast<std::uint64_t>(value.seconds());
  std::uint32_t nanos = value.nanos() < 0 ? 0 : static_cast<std::uint32_t>(value.nanos());
  seconds += nanos / 1'000'000'000u;
  return Duration{seconds, nanos % 1'000'000'000u};
}

std::string without_hyphens(const std::string& text) {
  std::string out;
  for (char c : text)
    if (c != '-') out.push_back(c);
  return out;
}

}  // namespace

RunnerError RunnerError::client(ClientError error) { return RunnerError(Kind::Client, error.message()); }

int lifecycle_number(RunnerLifecycle lifecycle) { return static_cast<int>(lifecycle) + 1; }

std::optional<RunnerLifecycle> lifecycle_from_number(int number) {
  switch (number) {
    case 1: return RunnerLifecycle::Ephemeral;
    case 2: return RunnerLifecycle::UnlessIdle;
    case 3: return RunnerLifecycle::UnlessShutdown;
    default: return std::nullopt;
  }
}

RunnerResult<Runner> Runner::try_from(const v1::Runner& message) {
  if (!message.has_ref()) return err(omitted("canonical ID"));
  auto id = kiv::resource::RunnerId::from_wire(message.ref().runner_id());
  if (!id) return err(identity(id.error()));
  if (!message.has_device()) return err(omitted("Device"));
  auto device = kiv::resource::DeviceId::from_str(message.device().device_id());
  if (!device) return err(identity(device.error()));
  if (!message.has_runner_class()) return err(omitted("RunnerClass"));
  auto runner_class = kiv::resource::RunnerClassId::from_str(message.runner_class().runner_class());
  if (!runner_class) return err(identity(runner_class.error()));
  auto lifecycle = lifecycle_from_number(message.lifecycle());
  if (!lifecycle) return err(omitted("Runner lifecycle"));
  Runner runner{std::move(id).value(), std::move(device).value(), std::move(runner_class).value(), {}, RunnerLifecycle::Ephemeral, std::nullopt, 0, std::nullopt, std::nullopt, 0, std::nullopt};
  runner.labels = std::map<std::string, std::string>(message.labels().begin(), message.labels().end());
  runner.lifecycle = *lifecycle;
  if (message.has_idle_timeout()) runner.idle_timeout = normalised(message.idle_timeout());
  runner.phase = message.phase() >= 0 && message.phase() <= 5 ? message.phase() : 0;
  runner.created_at = timestamp(message.has_created_at(), message.created_at());
  if (message.process_id() != 0) runner.process_id = message.process_id();
  runner.active_operations = message.active_operations();
  runner.idle_deadline = timestamp(message.has_idle_deadline(), message.idle_deadline());
  return runner;
}

RunnerResult<RunnerClass> RunnerClass::try_from(const v1::RunnerClass& message) {
  if (!message.has_ref()) return err(omitted("RunnerClass ID"));
  auto id = kiv::resource::RunnerClassId::from_str(message.ref().runner_class());
  if (!id) return err(identity(id.error()));
  std::optional<kiv::resource::DeviceId> device;
  if (message.has_device()) {
    auto parsed = kiv::resource::DeviceId::from_str(message.device().device_id());
    if (!parsed) return err(identity(parsed.error()));
    device = std::move(parsed).value();
  }
  RunnerClass runner_class{std::move(id).value(), std::move(device), message.display_name(), {}, message.available()};
  for (int number : message.supported_lifecycles())
    if (auto lifecycle = lifecycle_from_number(number)) runner_class.supported_lifecycles.push_back(*lifecycle);
  return runner_class;
}

RunnerResult<std::string> resolve(const kiv::resource::RunnerSelector& selector, const std::vector<Runner>& runners) {
  std::vector<const Runner*> candidates;
  for (const auto& runner : runners)
    if (without_hyphens(runner.id.str()).rfind(selector.prefix, 0) == 0) candidates.push_back(&runner);
  if (candidates.empty())
    return err(RunnerError(RunnerError::Kind::UnknownRunner, "unknown Runner ID " + kiv::base::debug_quote(selector.prefix)));
  if (candidates.size() > 1)
    return err(RunnerError(RunnerError::Kind::AmbiguousPrefix, "ambiguous Runner ID prefix " +
                                                                   kiv::base::debug_quote(selector.prefix) +
                                                                   "; provide more characters"));
  return candidates.front()->id.str();
}

kiv::base::Status<RunnerError> validate_device(const Runner& runner, const std::optional<kiv::resource::DeviceId>& device) {
  if (!device || device->str() == runner.device_id.str()) return Ok{};
  return err(RunnerError(RunnerError::Kind::NotOwned,
                         "Runner is not owned by selected Device " + kiv::base::debug_quote(device->str())));
}

RunnerResult<google::protobuf::Duration> duration_to_proto(const Duration& duration) {
  if (duration.seconds > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
    return err(RunnerError(RunnerError::Kind::DurationRange, "duration exceeds the protocol range"));
  google::protobuf::Duration out;
  out.set_seconds(static_cast<std::int64_t>(duration.seconds));
  out.set_nanos(static_cast<std::int32_t>(duration.nanos));
  return out;
}

RunnerResult<std::vector<Runner>> Runners::list() const {
  auto listed = client_.connection().list_runners(client_.deadline());
  if (!listed) return err(RunnerError::client(ClientError::from_status("ListRunners", std::move(listed).error())));
  std::vector<Runner> runners;
  for (const auto& message : listed.value()) {
    auto runner = Runner::try_from(message);
    if (!runner) return err(std::move(runner).error());
    runners.push_back(std::move(runner).value());
  }
  return runners;
}

RunnerResult<Runner> Runners::get(const kiv::resource::RunnerSelector& selector,
                                  const std::optional<kiv::resource::DeviceId>& device) const {
  auto runners = list();
  if (!runners) return err(std::move(runners).error());
  auto id = resolve(selector, runners.value());
  if (!id) return err(std::move(id).error());
  auto message = client_.connection().get_runner(id.value(), client_.deadline());
  if (!message) return err(RunnerError::client(ClientError::from_status("GetRunner", std::move(message).error())));
  auto runner = Runner::try_from(message.value());
  if (!runner) return err(std::move(runner).error());
  if (auto owned = validate_device(runner.value(), device); !owned) return err(std::move(owned).error());
  return std::move(runner).value();
}

RunnerResult<Runner> Runners::create(const CreateRunner& request) const {
  v1::CreateRunnerRequest message;
  if (request.device_id) message.mutable_device()->set_device_id(request.device_id->str());
  message.mutable_runner_class()->set_runner_class(request.runner_class.str());
  for (const auto& [key, value] : request.labels) (*message.mutable_labels())[key] = value;
  message.set_lifecycle(static_cast<v1::RunnerLifecycle>(lifecycle_number(request.lifecycle)));
  if (request.idle_timeout) {
    auto idle = duration_to_proto(*request.idle_timeout);
    if (!idle) return err(std::move(idle).error());
    *message.mutable_idle_timeout() = idle.value();
  }
  auto created = client_.connection().create_runner(message, client_.deadline());
  if (!created) return err(RunnerError::client(ClientError::from_status("CreateRunner", std::move(created).error())));
  return Runner::try_from(created.value());
}

RunnerResult<Runner> Runners::stop(const kiv::resource::RunnerSelector& selector,
                                   const std::optional<kiv::resource::DeviceId>& device,
                                   const std::optional<Duration>& grace_period, bool force) const {
  auto runner = get(selector, device);
  if (!runner) return err(std::move(runner).error());
  std::optional<google::protobuf::Duration> grace;
  if (grace_period) {
    auto converted = duration_to_proto(*grace_period);
    if (!converted) return err(std::move(converted).error());
    grace = converted.value();
  }
  auto deleted = client_.connection().delete_runner(runner->id.str(), grace, force, client_.deadline());
  if (!deleted) return err(RunnerError::client(ClientError::from_status("DeleteRunner", std::move(deleted).error())));
  return Runner::try_from(deleted.value());
}

RunnerResult<std::vector<RunnerClass>> Runners::classes(const std::optional<kiv::resource::DeviceId>& device) const {
  std::optional<v1::DeviceRef> ref;
  if (device) {
    ref.emplace();
    ref->set_device_id(device->str());
  }
  auto listed = client_.connection().list_runner_classes(ref, client_.deadline());
  if (!listed) return err(RunnerError::client(ClientError::from_status("ListRunnerClasses", std::move(listed).error())));
  std::vector<RunnerClass> classes;
  for (const auto& message : listed.value()) {
    auto runner_class = RunnerClass::try_from(message);
    if (!runner_class) return err(std::move(runner_class).error());
    classes.push_back(std::move(runner_class).value());
  }
  return classes;
}

}  // namespace kiv::runners

namespace kiv::client {

kiv::runners::Runners Client::runners() const { return kiv::runners::Runners(*this); }
kiv::runs::Runs Client::runs() const { return kiv::runs::Runs(*this); }

}  // namespace kiv::client
