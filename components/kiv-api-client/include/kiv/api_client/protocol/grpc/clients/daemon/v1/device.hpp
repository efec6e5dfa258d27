#pragma once
// DeviceService: list the Devices.

#include <memory>
#include <vector>

#include <grpcpp/support/status.h>

#include "kiv/api/daemon/v1/device.pb.h"
#include "kiv/api_client/protocol/grpc/client/client.hpp"
#include "kiv/base/result.hpp"

namespace kiv::api_client::protocol::grpc::clients::daemon::v1::device {

class Client {
 public:
  explicit Client(std::shared_ptr<const client::detail::Core> core) : core_(std::move(core)) {}

  kiv::base::Result<std::vector<kiv::api::daemon::v1::Device>, ::grpc::Status> list_devices() const;

 private:
  std::shared_ptr<const client::detail::Core> core_;
};

}  // namespace kiv::api_client::protocol::grpc::clients::daemon::v1::device
