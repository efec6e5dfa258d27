#pragma once
// RunService: look up, list, create and stop Runs.

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include <grpcpp/support/status.h>

#include "kiv/api/daemon/v1/run.pb.h"
#include "kiv/api_client/protocol/grpc/client/client.hpp"
#include "kiv/base/result.hpp"

namespace kiv::api_client::protocol::grpc::clients::daemon::v1::run {

template <typename T>
using Result = kiv::base::Result<T, ::grpc::Status>;

class Client {
 public:
  explicit Client(std::shared_ptr<const client::detail::Core> core) : core_(std::move(core)) {}

  // The Run ID is sent as given, untrimmed.
  Result<kiv::api::daemon::v1::Run> get_run(std::string_view run_id) const;
  Result<kiv::api::daemon::v1::Run> create_run(const kiv::api::daemon::v1::CreateRunRequest& request) const;
  Result<kiv::api::daemon::v1::Run> stop_run(std::string_view run_id, std::int32_t outcome) const;
  Result<std::vector<kiv::api::daemon::v1::Run>> list_runs() const;

 private:
  std::shared_ptr<const client::detail::Core> core_;
};

}  // namespace kiv::api_client::protocol::grpc::clients::daemon::v1::run
