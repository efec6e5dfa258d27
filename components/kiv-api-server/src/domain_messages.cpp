#include "domain_messages.hpp"

#include "kiv/api_proto/filled_aside.hpp"

namespace kiv::api_server::domain {

using kiv::daemon::ControlError;

namespace {

void set_timestamp(const kiv::runs::Timestamp& time, google::protobuf::Timestamp& out) {
  out.set_seconds(time.seconds);
  out.set_nanos(time.nanos);
}

void set_duration(const kiv::runners::Duration& span, google::protobuf::Duration& out) {
  out.set_seconds(static_cast<std::int64_t>(span.seconds));
  out.set_nanos(static_cast<std::int32_t>(span.nanos));
}

}  // namespace

pb::Device device(const kiv::devices::Device& record) {
  pb::Device message;
  message.mutable_ref()->set_device_id(record.id.str());
  message.set_name(record.name);
  message.set_platform(static_cast<pb::DevicePlatform>(record.platform));
  message.set_local(record.local);
  kiv::api_proto::fill_map(*message.mutable_labels(), record.labels);
  return message;
}

pb::Run run(const kiv::runs::Run& record) {
  pb::Run message;
  message.mutable_ref()->set_run_id(record.id.str());
  message.set_phase(static_cast<pb::RunPhase>(record.phase));
  for (const auto& id : record.device_ids) message.add_devices()->set_device_id(id.str());
  kiv::api_proto::fill_map(*message.mutable_labels(), record.labels);
  if (record.created_at) set_timestamp(*record.created_at, *message.mutable_created_at());
  if (record.completed_at) set_timestamp(*record.completed_at, *message.mutable_completed_at());
  return message;
}

pb::Runner runner(const kiv::runners::Runner& record) {
  pb::Runner message;
  message.mutable_ref()->set_runner_id(record.id.str());
  message.mutable_device()->set_device_id(record.device_id.str());
  message.mutable_runner_class()->set_runner_class(record.runner_class.str());
  kiv::api_proto::fill_map(*message.mutable_labels(), record.labels);
  message.set_lifecycle(static_cast<pb::RunnerLifecycle>(kiv::runners::lifecycle_number(record.lifecycle)));
  if (record.idle_timeout) set_duration(*record.idle_timeout, *message.mutable_idle_timeout());
  message.set_phase(static_cast<pb::RunnerPhase>(record.phase));
  if (record.created_at) set_timestamp(*record.created_at, *message.mutable_created_at());
  if (record.idle_deadline) set_timestamp(*record.idle_deadline, *message.mutable_idle_deadline());
  message.set_process_id(record.process_id.value_or(0));
  message.set_active_operations(record.active_operations);
  return message;
}

pb::RunnerClass runner_class(const kiv::runners::RunnerClass& record) {
  pb::RunnerClass message;
  message.mutable_ref()->set_runner_class(record.id.str());
  if (record.device_id) message.mutable_device()->set_device_id(record.device_id->str());
  message.set_display_name(record.display_name);
  for (auto lifecycle : record.supported_lifecycles)
    message.add_supported_lifecycles(static_cast<pb::RunnerLifecycle>(kiv::runners::lifecycle_number(lifecycle)));
  message.set_available(record.available);
  return message;
}

std::optional<kiv::base::Duration> duration(const google::protobuf::Duration& message) {
  if (message.seconds() < 0 || message.nanos() < 0 || message.nanos() > 999'999'999) return std::nullopt;
  return kiv::base::Duration{static_cast<std::uint64_t>(message.seconds()), static_cast<std::uint32_t>(message.nanos())};
}

kiv::daemon::ControlResult<kiv::runners::CreateRunner> create_runner(const pb::CreateRunnerRequest& request) {
  auto invalid = [](const char* reason) { return kiv::base::err(ControlError::invalid_argument(reason)); };
  auto lifecycle = kiv::runners::lifecycle_from_number(request.lifecycle());
  if (!lifecycle) return invalid("Runner lifecycle is required");
  std::optional<kiv::resource::DeviceId> device;
  if (request.has_device()) {
    auto id = kiv::resource::DeviceId::from_str(request.device().device_id());
    if (!id) return invalid("invalid Device ID");
    device = std::move(*id);
  }
  if (!request.has_runner_class()) return invalid("runner_class is required");
  auto runner_class = kiv::resource::RunnerClassId::from_str(request.runner_class().runner_class());
  if (!runner_class) return invalid("invalid RunnerClass ID");
  std::optional<kiv::runners::Duration> idle_timeout;
  if (request.has_idle_timeout()) {
    auto timeout = duration(request.idle_timeout());
    if (!timeout) return invalid("duration is outside its valid range");
    idle_timeout = kiv::runners::Duration{timeout->secs, timeout->nanos};
  }
  return kiv::runners::CreateRunner{std::move(device), std::move(*runner_class),
                                    {request.labels().begin(), request.labels().end()}, *lifecycle, idle_timeout};
}

}  // namespace kiv::api_server::domain
