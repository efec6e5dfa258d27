#pragma once
// Turning a registered provider into a ready Runner: a child on a socket
// pair, or a dialled remote endpoint; ready once one health check answers
// SERVING within 10 s.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "asio.hpp"
#include "kiv/base/result.hpp"
#include "kiv/daemon/providers.hpp"
#include "kiv/daemon/runner_channel.hpp"
#include "runner/child_process.hpp"
#include "runner/managed_runner.hpp"
#include "runner/runner_error.hpp"

namespace kiv::daemon {

inline constexpr std::chrono::seconds kReadinessLimit{10};

struct StartedRunner {
  std::shared_ptr<ManagedRunnerRuntime> runtime;  // null for a remote endpoint
  RunnerChannel channel;
  ReflectedRuntime reflected;
  std::uint32_t process_id = 0;  // 0 for a remote endpoint
  // A remote endpoint's: dials a few more connections in the background,
  // for a Runner that stays for more than one call. Empty for a child.
  std::function<void()> widen;
};

using StartResult = kiv::base::Result<StartedRunner, RunnerError>;
using StartCompletion = std::function<void(StartResult)>;

// One health Check for the empty service name, answered by `deadline`.
void validate_ready(const std::shared_ptr<kiv::http::ClientSession>& session, std::string runner_class,
                    std::chrono::steady_clock::time_point deadline,
                    std::function<void(kiv::base::Result<ReflectedRuntime, RunnerError>)> done);

// Starts or dials the provider's runtime; `done` runs once on the
// io_context. A start that fails after the spawn kills and reaps the child
// before it completes.
void spawn_ready(asio::io_context& io, const RegisteredRunnerProvider& provider,
                 const std::optional<std::string>& parent_context, StartCompletion done);

}  // namespace kiv::daemon
