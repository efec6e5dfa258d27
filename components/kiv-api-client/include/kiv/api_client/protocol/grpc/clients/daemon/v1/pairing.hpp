#pragma once
// PairingService: pairing tokens, enrolment and the paired Devices.

#include <chrono>
#include <memory>
#include <optional>
#include <string_view>

#include <grpcpp/support/status.h>

#include "kiv/api/daemon/v1/pairing.pb.h"
#include "kiv/api_client/protocol/grpc/client/client.hpp"
#include "kiv/base/result.hpp"

namespace kiv::api_client::protocol::grpc::clients::daemon::v1::pairing {

template <typename T>
using Result = kiv::base::Result<T, ::grpc::Status>;

namespace pb = kiv::api::daemon::v1;

class Client {
 public:
  explicit Client(std::shared_ptr<const client::detail::Core> core) : core_(std::move(core)) {}

  Result<pb::CreatePairingTokenResponse> create_pairing_token(
      const std::optional<google::protobuf::Duration>& ttl) const;
  Result<pb::SetPairedDeviceEnabledResponse> set_paired_device_enabled(
      const pb::SetPairedDeviceEnabledRequest& request) const;
  Result<pb::UnpairDeviceResponse> unpair_device(const pb::UnpairDeviceRequest& request) const;
  Result<pb::RevokeDeviceCredentialResponse> revoke_device_credential(
      const pb::RevokeDeviceCredentialRequest& request) const;

  // Enrolment on a channel of its own to the endpoint URI, connected on
  // first use, without authorization. A URI it cannot use is
  // INVALID_ARGUMENT with the transport error's text. Past the deadline
  // the call ends DEADLINE_EXCEEDED.
  static Result<pb::PairDeviceResponse> pair_device(
      std::string_view endpoint_uri, const pb::PairDeviceRequest& request,
      std::optional<std::chrono::system_clock::time_point> deadline = std::nullopt);

 private:
  std::shared_ptr<const client::detail::Core> core_;
};

}  // namespace kiv::api_client::protocol::grpc::clients::daemon::v1::pairing
