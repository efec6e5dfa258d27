#pragma once
// The daemon's serving between binding and exit: every listener task runs
// until the shared shutdown token fires (Ctrl-C, the idle watcher, or a
// listener that ended or failed); then the control plane stops the Runners
// and the collected failures become the result.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kiv/base/result.hpp"
#include "kiv/http/rpc.hpp"

namespace boost::asio {
class io_context;
}  // namespace boost::asio

namespace kiv::api_server {

using ShutdownToken = std::shared_ptr<kiv::http::rpc::CancellationToken>;
// A task's end: nothing, or its failure's text.
using TaskDone = std::function<void(std::optional<std::string>)>;
// One listener: serves until the token fires and its connections have
// drained, then reports; reports its failure when serving failed.
using ListenerTask = std::function<void(ShutdownToken, TaskDone)>;

struct Supervision {
  std::vector<ListenerTask> listeners;
  // Started first when set; it ends once the token fires.
  std::function<void(ShutdownToken, TaskDone)> idle_watcher;
  // Stops every Runner; runs once, after the last listener ended.
  std::function<void(std::function<void()>)> shutdown_control;
};

// Runs the tasks and reports once: success, or the records joined with
// "; " ("API listener stopped before daemon shutdown", a listener's
// failure, "API listener task failed: {}", "daemon idle task failed: {}").
void supervise(Supervision supervision, ShutdownToken shutdown,
               std::function<void(kiv::base::Result<kiv::base::Ok, std::string>)> on_done);

// Cancels `shutdown` once no live Runner has been seen for `timeout`: it
// ticks every second (every `timeout` when that is shorter), the first
// tick at once, missed ticks skipped. Ends when the token fires; a failure
// escaping a tick ends it with its text.
void shutdown_when_daemon_idle(boost::asio::io_context& io, std::function<bool()> has_live_runners,
                               std::chrono::milliseconds timeout, ShutdownToken shutdown, TaskDone on_done);

}  // namespace kiv::api_server
