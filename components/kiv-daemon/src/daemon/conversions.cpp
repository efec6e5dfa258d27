// Supervisor failures and outgoing records as Control hands them out.
#include "daemon/daemon_state.hpp"

namespace kiv::daemon {

using kiv::base::err;

ControlError control_error(const RunnerError& error) {
  switch (error.kind()) {
    case RunnerError::Kind::InvalidArgument: return ControlError::invalid_argument(error.payload());
    case RunnerError::Kind::NoProvider: return ControlError::no_runner_provider(error.payload());
    case RunnerError::Kind::UnknownRunner: return ControlError::unknown_runner(error.payload());
    default: return ControlError::runner_operation_failed(error.to_string());
  }
}

namespace {

// The client library's conversion; its failure is an identity failure.
template <typename Domain, typename Wire>
ControlResult<Domain> convert(const Wire& wire) {
  auto converted = Domain::try_from(wire);
  if (!converted) return err(ControlError::identity_generation_failed(converted.error().to_string()));
  return std::move(converted).value();
}

}  // namespace

ControlResult<kiv::devices::Device> domain_device(const v1::Device& device) {
  return convert<kiv::devices::Device>(device);
}

ControlResult<kiv::runs::Run> domain_run(const v1::Run& run) { return convert<kiv::runs::Run>(run); }

ControlResult<kiv::runners::Runner> domain_runner(const v1::Runner& runner) {
  return convert<kiv::runners::Runner>(runner);
}

ControlResult<kiv::runners::RunnerClass> domain_runner_class(const v1::RunnerClass& runner_class) {
  return convert<kiv::runners::RunnerClass>(runner_class);
}

}  // namespace kiv::daemon
