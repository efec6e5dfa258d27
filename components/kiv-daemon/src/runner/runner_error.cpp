#include "runner/runner_error.hpp"

namespace kiv::daemon {

std::string RunnerError::to_string() const {
  switch (kind_) {
    case Kind::InvalidArgument: return "invalid Runner argument: " + payload_;
    case Kind::NoProvider: return "no RunnerProvider is registered for RunnerClass: " + payload_;
    case Kind::UnknownRunner: return "unknown Runner: " + payload_;
    case Kind::StartFailed: return "failed to start Runner: " + payload_;
    case Kind::StopFailed: return "failed to stop Runner: " + payload_;
    case Kind::CallFailed: return "Runner call failed: " + payload_;
  }
  return payload_;
}

}  // namespace kiv::daemon
