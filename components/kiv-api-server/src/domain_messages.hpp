#pragma once
// The daemon's records as the API's messages, and the messages of a
// CreateRunner request as the control plane's record.

#include <optional>

#include "kiv/api/daemon/v1/device.pb.h"
#include "kiv/api/daemon/v1/run.pb.h"
#include "kiv/api/daemon/v1/runner.pb.h"
#include "kiv/base/duration.hpp"
#include "kiv/daemon/control.hpp"

namespace kiv::api_server::domain {

namespace pb = kiv::api::daemon::v1;

pb::Device device(const kiv::devices::Device& record);
pb::Run run(const kiv::runs::Run& record);
pb::Runner runner(const kiv::runners::Runner& record);
pb::RunnerClass runner_class(const kiv::runners::RunnerClass& record);

// Seconds of at least 0 and nanos of 0 to 999,999,999; nothing otherwise.
std::optional<kiv::base::Duration> duration(const google::protobuf::Duration& message);

// The checks of a CreateRunner request, each an InvalidArgument reason:
// the lifecycle, the Device, the RunnerClass, the idle timeout.
kiv::daemon::ControlResult<kiv::runners::CreateRunner> create_runner(const pb::CreateRunnerRequest& request);

}  // namespace kiv::api_server::domain
