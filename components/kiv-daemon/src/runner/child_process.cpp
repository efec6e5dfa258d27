#include "runner/child_process.hpp"

#include <signal.h>
// glibc 2.36's header declares these without C linkage.
extern "C" {
#include <sys/pidfd.h>
}
#include <sys/wait.h>

#include <cerrno>

#include "kiv/base/unique_fd.hpp"

namespace kiv::daemon {

using kiv::base::err;
using kiv::base::os_error_text;

namespace {

// Reaps through the pidfd; true once the child is gone.
kiv::base::Result<bool, std::string> reap(int pidfd, bool block) {
  siginfo_t info{};
  while (true) {
    int flags = WEXITED | (block ? 0 : WNOHANG);
    if (::waitid(P_PIDFD, static_cast<id_t>(pidfd), &info, flags) == 0) return info.si_pid != 0;
    if (errno == EINTR) continue;
    if (errno == ECHILD) return true;  // reaped already
    return err(os_error_text(errno));
  }
}

// Waits in the background for a child nobody waits for any more.
void hand_to_reaper(asio::posix::stream_descriptor pidfd) {
  auto held = std::make_shared<asio::posix::stream_descriptor>(std::move(pidfd));
  held->async_wait(asio::posix::stream_descriptor::wait_read, [held](const ErrorCode& error) {
    if (!error) (void)reap(held->native_handle(), true);
  });
}

// Without a pidfd the child can only be polled for: every 100 ms on the
// io_context until it is reaped.
void poll_until_reaped(asio::io_context& io, pid_t pid) {
  auto timer = std::make_shared<asio::steady_timer>(io, std::chrono::milliseconds(100));
  timer->async_wait([&io, timer, pid](const ErrorCode& error) {
    if (error) return;
    int status = 0;
    pid_t reaped = ::waitpid(pid, &status, WNOHANG);
    if (reaped == 0 || (reaped < 0 && errno == EINTR)) poll_until_reaped(io, pid);
  });
}

}  // namespace

kiv::base::Result<std::shared_ptr<ManagedRunnerRuntime>, std::string> ManagedRunnerRuntime::adopt(asio::io_context& io,
                                                                                                 pid_t pid) {
  int pidfd = ::pidfd_open(pid, 0);
  if (pidfd < 0) {
    int error = errno;
    poll_until_reaped(io, pid);
    return err(os_error_text(error));
  }
  return std::make_shared<ManagedRunnerRuntime>(io, pid, pidfd);
}

ManagedRunnerRuntime::ManagedRunnerRuntime(asio::io_context& io, pid_t pid, int pidfd)
    : io_(io), pid_(pid), pidfd_(io, pidfd) {}

ManagedRunnerRuntime::~ManagedRunnerRuntime() {
  if (reaped_) return;
  auto exited = reap(pidfd_.native_handle(), false);
  if (exited && exited.value()) return;
  hand_to_reaper(std::move(pidfd_));
}

kiv::base::Result<bool, std::string> ManagedRunnerRuntime::reap_locked(bool block) {
  if (reaped_) return true;
  auto exited = reap(pidfd_.native_handle(), block);
  if (exited && exited.value()) reaped_ = true;
  return exited;
}

kiv::base::Result<bool, std::string> ManagedRunnerRuntime::try_exited() {
  std::lock_guard lock(mutex_);
  return reap_locked(false);
}

kiv::base::Status<std::string> ManagedRunnerRuntime::kill() {
  std::lock_guard lock(mutex_);
  if (reaped_) return kiv::base::Ok{};
  if (::pidfd_send_signal(pidfd_.native_handle(), SIGKILL, nullptr, 0) != 0 && errno != ESRCH)
    return err(os_error_text(errno));
  return kiv::base::Ok{};
}

void ManagedRunnerRuntime::wait(std::function<void(kiv::base::Status<std::string>)> done) {
  std::lock_guard lock(mutex_);
  auto exited = reap_locked(false);
  if (!exited || exited.value()) {
    kiv::base::Status<std::string> status = exited ? kiv::base::Status<std::string>(kiv::base::Ok{})
                                                   : kiv::base::Status<std::string>(err(std::move(exited).error()));
    post_to(io_, [done = std::move(done), status = std::move(status)]() mutable { done(std::move(status)); });
    return;
  }
  pidfd_.async_wait(asio::posix::stream_descriptor::wait_read,
                    [self = shared_from_this(), done = std::move(done)](const ErrorCode& error) {
                      if (error) {
                        done(err(error.message()));
                        return;
                      }
                      kiv::base::Result<bool, std::string> reaped = true;
                      {
                        std::lock_guard held(self->mutex_);
                        reaped = self->reap_locked(true);
                      }
                      if (!reaped) {
                        done(err(std::move(reaped).error()));
                        return;
                      }
                      done(kiv::base::Ok{});
                    });
}

}  // namespace kiv::daemon
