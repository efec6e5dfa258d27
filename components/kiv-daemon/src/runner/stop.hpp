#pragma once
// Stopping a Runner: its connection is dropped; a child gets until a
// deadline to exit by itself and is then killed and reaped; a remote
// endpoint is only disconnected.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "asio.hpp"
#include "kiv/base/result.hpp"
#include "runner/managed_runner.hpp"
#include "runner/runner_error.hpp"

namespace kiv::daemon {

using Clock = std::chrono::steady_clock;
using StopDeadline = std::optional<Clock::time_point>;  // none: as long as the clock allows

// How long a child whose connection was dropped may take to exit when no
// grace period was asked for, and how long shutdown gives them all.
inline constexpr std::chrono::seconds kStopGrace{10};
inline constexpr std::chrono::seconds kShutdownGrace{5};

// The deadline `grace` after now; none when the clock cannot hold it.
StopDeadline deadline_after(std::chrono::nanoseconds grace);
StopDeadline deadline_after_seconds(std::uint64_t seconds, std::uint32_t nanos);

// The children whose stops are still waiting for them to exit, so that
// shutdown can end every wait.
class PendingStops {
 public:
  using Id = std::uint64_t;
  // `hurry` kills the child; it runs at once when shutdown already hurried.
  Id add(std::function<void()> hurry);
  void remove(Id id);
  // Kills every child waited for now or later.
  void hurry_all();
  // Runs `done` (on the io_context) once no stop waits any more.
  void when_empty(asio::io_context& io, std::function<void()> done);

 private:
  std::mutex mutex_;
  Id next_ = 0;
  bool hurried_ = false;
  std::map<Id, std::function<void()>> waiting_;
  std::vector<std::function<void()>> on_empty_;
  asio::io_context* io_ = nullptr;
};

using StopCompletion = std::function<void(kiv::base::Status<RunnerError>)>;

// Stops an entry already out of the registry (or owned): phase DRAINING,
// channel dropped, then STOPPED once the child is gone. `force` kills at
// once; otherwise the child is killed when `deadline` passes (an exit that
// already happened counts first). Errors are StopFailed, the phase then
// stays DRAINING. `done` runs on the io_context.
void stop_in_place(asio::io_context& io, const std::shared_ptr<PendingStops>& stops, std::shared_ptr<ManagedRunner> entry,
                   StopDeadline deadline, bool force, StopCompletion done);

}  // namespace kiv::daemon
