#pragma once
// The probe's operations: the daemon wrappers and the capability calls.

#include <optional>
#include <string>
#include <vector>

#include "kiv/api_client/protocol/grpc/client/client.hpp"
#include "kiv/base/result.hpp"

namespace probe {

struct Invocation {
  std::string operation;
  std::vector<std::string> arguments;
  std::optional<std::string> runner_class;
  std::optional<std::string> device_id;
  std::optional<std::string> run_id;
};

struct Failure {
  std::string text;
  bool usage = false;  // a bad command line rather than a failed call
};

// The result as JSON text, or the failure's one line.
kiv::base::Result<std::string, Failure> run(const kiv::api_client::protocol::grpc::client::Client& client,
                                            const Invocation& invocation);

// pair-device URI TOKEN [DEVICE_ID] [LABEL]
kiv::base::Result<std::string, std::string> pair_device(const std::vector<std::string>& arguments);

}  // namespace probe
