#pragma once
// RunnerClassService: list the RunnerClasses of a Device.

#include <memory>
#include <optional>
#include <vector>

#include <grpcpp/support/status.h>

#include "kiv/api/daemon/v1/runner.pb.h"
#include "kiv/api_client/protocol/grpc/client/client.hpp"
#include "kiv/base/result.hpp"

namespace kiv::api_client::protocol::grpc::clients::daemon::v1::runner_class {

class Client {
 public:
  explicit Client(std::shared_ptr<const client::detail::Core> core) : core_(std::move(core)) {}

  kiv::base::Result<std::vector<kiv::api::daemon::v1::RunnerClass>, ::grpc::Status> list_runner_classes(
      const std::optional<kiv::api::daemon::v1::DeviceRef>& device) const;

 private:
  std::shared_ptr<const client::detail::Core> core_;
};

}  // namespace kiv::api_client::protocol::grpc::clients::daemon::v1::runner_class
