#pragma once
// While calls wait on a Runner child, the daemon checks that it still
// answers: an HTTP/2 PING on its connection now and then. A child that
// leaves a ping unanswered for kPingLimit while its process is stopped (by
// a signal or a debugger) has stopped answering: it is taken out of service
// (FAILED), the calls waiting on it fail with that text, and it is
// killed; the next call gets a new Runner. A child that runs but answers
// late is busy in a long call on its one thread, and is left to work.

#include <chrono>
#include <memory>
#include <string>

#include "supervisor/supervisor.hpp"

namespace kiv::daemon {

inline constexpr std::chrono::milliseconds kFirstPing{1000};  // after a call began
inline constexpr std::chrono::milliseconds kPingEvery{2000};  // after an answer
inline constexpr std::chrono::milliseconds kPingLimit{3000};
inline constexpr std::chrono::milliseconds kLateCheck{500};  // the process, while a ping is late

// What the calls waiting on a Runner that stopped answering fail with.
std::string stopped_answering_text();

// Starts watching the READY child Runner unless it is watched already.
// Under the registry's lock; the watch ends by itself once no call waits.
void watch_liveness_locked(const std::shared_ptr<RunnerRegistry>& registry, const std::string& runner_id);

// Whether the process is stopped: state T or t in /proc/<pid>/stat.
bool process_is_stopped(pid_t pid);

}  // namespace kiv::daemon
