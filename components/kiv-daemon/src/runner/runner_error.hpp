#pragma once
// The error of every Runner operation of the daemon.

#include <string>
#include <utility>

namespace kiv::daemon {

class RunnerError {
 public:
  enum class Kind {
    InvalidArgument,  // "invalid Runner argument: {}"
    NoProvider,       // "no RunnerProvider is registered for RunnerClass: {}"
    UnknownRunner,    // "unknown Runner: {}"
    StartFailed,      // "failed to start Runner: {}"
    StopFailed,       // "failed to stop Runner: {}"
    CallFailed,       // "Runner call failed: {}"
  };

  static RunnerError invalid_argument(std::string message) { return {Kind::InvalidArgument, std::move(message)}; }
  static RunnerError no_provider(std::string runner_class) { return {Kind::NoProvider, std::move(runner_class)}; }
  static RunnerError unknown_runner(std::string runner_id) { return {Kind::UnknownRunner, std::move(runner_id)}; }
  static RunnerError start_failed(std::string reason) { return {Kind::StartFailed, std::move(reason)}; }
  static RunnerError stop_failed(std::string reason) { return {Kind::StopFailed, std::move(reason)}; }
  static RunnerError call_failed(std::string reason) { return {Kind::CallFailed, std::move(reason)}; }

  Kind kind() const { return kind_; }
  const std::string& payload() const { return payload_; }
  std::string to_string() const;

  friend bool operator==(const RunnerError&, const RunnerError&) = default;

 private:
  RunnerError(Kind kind, std::string payload) : kind_(kind), payload_(std::move(payload)) {}
  Kind kind_;
  std::string payload_;
};

}  // namespace kiv::daemon
