#pragma once
// A Runner child process held through its pidfd: exit queries and waits that
// reap it, and a kill that can never reach a reused process ID. A handle
// dropped before the child was reaped hands it to a background reaper.

#include <sys/types.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include <boost/asio/posix/stream_descriptor.hpp>

#include "asio.hpp"
#include "kiv/base/result.hpp"

namespace kiv::daemon {

class ManagedRunnerRuntime : public std::enable_shared_from_this<ManagedRunnerRuntime> {
 public:
  // Takes over a child just spawned (the daemon never ignores SIGCHLD, so
  // it cannot have been reaped yet). Fails with the system's text when no
  // pidfd can be had; the child is then reaped by a thread of its own.
  static kiv::base::Result<std::shared_ptr<ManagedRunnerRuntime>, std::string> adopt(asio::io_context& io, pid_t pid);

  ManagedRunnerRuntime(asio::io_context& io, pid_t pid, int pidfd);
  ~ManagedRunnerRuntime();
  ManagedRunnerRuntime(const ManagedRunnerRuntime&) = delete;
  ManagedRunnerRuntime& operator=(const ManagedRunnerRuntime&) = delete;

  pid_t pid() const { return pid_; }
  // Whether the child has exited, without waiting; an exit found here is
  // reaped and remembered.
  kiv::base::Result<bool, std::string> try_exited();
  // SIGKILL, unless the child was reaped already.
  kiv::base::Status<std::string> kill();
  // Waits for the exit and reaps the child; `done` runs once on the
  // io_context, never inside this call.
  void wait(std::function<void(kiv::base::Status<std::string>)> done);

 private:
  kiv::base::Result<bool, std::string> reap_locked(bool block);

  asio::io_context& io_;
  pid_t pid_;
  std::mutex mutex_;
  asio::posix::stream_descriptor pidfd_;
  bool reaped_ = false;
};

}  // namespace kiv::daemon
