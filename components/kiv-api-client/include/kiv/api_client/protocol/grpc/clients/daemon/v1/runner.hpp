#pragma once
// RunnerService: list, look up, create and delete Runners.

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include <grpcpp/support/status.h>

#include "kiv/api/daemon/v1/runner.pb.h"
#include "kiv/api_client/protocol/grpc/client/client.hpp"
#include "kiv/base/result.hpp"

namespace kiv::api_client::protocol::grpc::clients::daemon::v1::runner {

template <typename T>
using Result = kiv::base::Result<T, ::grpc::Status>;

class Client {
 public:
  explicit Client(std::shared_ptr<const client::detail::Core> core) : core_(std::move(core)) {}

  Result<std::vector<kiv::api::daemon::v1::Runner>> list_runners() const;
  Result<kiv::api::daemon::v1::Runner> get_runner(std::string_view runner_id) const;
  Result<kiv::api::daemon::v1::Runner> create_runner(const kiv::api::daemon::v1::CreateRunnerRequest& request) const;
  Result<kiv::api::daemon::v1::Runner> delete_runner_with_options(
      std::string_view runner_id, const std::optional<google::protobuf::Duration>& grace_period, bool force) const;

 private:
  std::shared_ptr<const client::detail::Core> core_;
};

}  // namespace kiv::api_client::protocol::grpc::clients::daemon::v1::runner
