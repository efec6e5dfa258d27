#include <grpcpp/client_context.h>

#include "core.hpp"
#include "kiv/api_client/protocol/grpc/client/client.hpp"
#include "kiv/base/whitespace.hpp"

namespace kiv::api_client::protocol::grpc::client {
namespace {

using kiv::base::err;

::grpc::Status invalid_argument(std::string message) {
  return {::grpc::StatusCode::INVALID_ARGUMENT, std::move(message)};
}

}  // namespace

void AuthorizationInterceptor::call(Metadata& request) const {
  if (value_) replace_entry(request, kAuthorizationKey, *value_);
}

kiv::base::Result<RunnerRouteInterceptor, ::grpc::Status> RunnerRouteInterceptor::make(const RunnerRoute& route) {
  if (kiv::base::trim_unicode_whitespace(route.runner_class).empty()) {
    return err(invalid_argument("Runner route must include runner_class"));
  }
  RunnerRouteInterceptor interceptor;
  auto value_for = [](std::string_view key, std::string_view text) -> kiv::base::Result<MetadataValue, ::grpc::Status> {
    auto value = MetadataValue::from_text(text);
    if (!value) return err(invalid_argument(std::string(key) + " is not valid gRPC metadata"));
    return std::move(*value);
  };
  if (route.device_id) {
    auto value = value_for(kDeviceIdKey, *route.device_id);
    if (!value) return err(std::move(value).error());
    interceptor.device_id_ = std::move(value).value();
  }
  if (route.run_id) {
    auto value = value_for(kRunIdKey, *route.run_id);
    if (!value) return err(std::move(value).error());
    interceptor.run_id_ = std::move(value).value();
  }
  auto runner_class = value_for(kRunnerClassKey, route.runner_class);
  if (!runner_class) return err(std::move(runner_class).error());
  interceptor.runner_class_ = std::move(runner_class).value();
  return interceptor;
}

kiv::base::Status<::grpc::Status> RunnerRouteInterceptor::call(Metadata& request) const {
  for (std::string_view key : {kDeviceIdKey, kRunIdKey, kRunnerClassKey}) {
    if (contains_key(request, key)) return err(invalid_argument(std::string(key) + " metadata is already present"));
  }
  if (device_id_) request.emplace_back(std::string(kDeviceIdKey), *device_id_);
  if (run_id_) request.emplace_back(std::string(kRunIdKey), *run_id_);
  request.emplace_back(std::string(kRunnerClassKey), *runner_class_);
  if (authorization_) replace_entry(request, kAuthorizationKey, *authorization_);
  return kiv::base::Ok{};
}

kiv::base::Status<::grpc::Status> RoutedTransport::prepare(::grpc::ClientContext& context) const {
  if (::grpc::Status ready = detail::readiness(*core_); !ready.ok()) return err(std::move(ready));
  Metadata metadata = core_->request_metadata;
  if (auto routed = interceptor_.call(metadata); !routed) return routed;
  detail::fill_context(context, metadata);
  if (core_->deadline) context.set_deadline(*core_->deadline);
  return kiv::base::Ok{};
}

const std::shared_ptr<::grpc::Channel>& RoutedTransport::channel() const { return core_->channel; }

namespace detail {

::grpc::Status readiness(::grpc::Channel& channel) {
  grpc_connectivity_state state = channel.GetState(false);
  if (state == GRPC_CHANNEL_TRANSIENT_FAILURE || state == GRPC_CHANNEL_SHUTDOWN) {
    return {::grpc::StatusCode::UNKNOWN, "Service was not ready: transport error"};
  }
  return ::grpc::Status::OK;
}

::grpc::Status readiness(const Core& core) {
  if (core.connected_socket) return ::grpc::Status::OK;
  return readiness(*core.channel);
}

void fill_context(::grpc::ClientContext& context, const Metadata& metadata) {
  for (const auto& [key, value] : metadata) context.AddMetadata(key, value.text());
}

}  // namespace detail

::grpc::Status unary_status(::grpc::Status status) {
  if (status.error_code() == ::grpc::StatusCode::UNIMPLEMENTED &&
      status.error_message() == "No message returned for unary request") {
    return {::grpc::StatusCode::INTERNAL, "Missing response message."};
  }
  return status;
}

}  // namespace kiv::api_client::protocol::grpc::client
