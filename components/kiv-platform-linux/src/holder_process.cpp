#include "holder_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "clipboard_holder_wire.hpp"
#include "kiv/base/unique_fd.hpp"
#include "kiv/platform/linux_x11/clipboard_holder.hpp"

extern char** environ;

namespace kiv::platform::linux_x11 {

namespace {

using Clock = std::chrono::steady_clock;
using kiv::base::UniqueFd;

Error holder_failed(const std::string& why) {
  return Error{ErrorKind::failed, "the clipboard holder did not start: " + why, "retry clipboard write"};
}

}  // namespace

bool write_to_holder(int fd, const std::vector<std::uint8_t>& bytes) {
  sigset_t pipe_only, previous;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  sigset_t pending;
  sigpending(&pending);
  bool already_pending = sigismember(&pending, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_only, &previous);
  std::size_t done = 0;
  bool broken = false;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      broken = errno == EPIPE;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  if (broken && !already_pending) {
    timespec zero{0, 0};
    sigtimedwait(&pipe_only, nullptr, &zero);
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return done == bytes.size();
}

namespace {

std::string read_answer(int fd, Clock::time_point deadline) {
  std::string out;
  while (out.find('\n') == std::string::npos && out.size() < 4096) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) break;
    pollfd p{fd, POLLIN, 0};
    int ready = ::poll(&p, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    char buffer[512];
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  if (auto end = out.find('\n'); end != std::string::npos) out.resize(end);
  return out;
}

// The started process hands over to its own child and exits at once.
void reap(pid_t pid, Clock::time_point deadline) {
  for (;;) {
    int status = 0;
    pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid || (r < 0 && errno != EINTR)) return;
    if (Clock::now() >= deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

}  // namespace

bool HolderAnswers::wait_requested(Clock::time_point deadline) {
  while (!requested_ && fd_.valid()) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) break;
    pollfd p{fd_.get(), POLLIN, 0};
    int ready = ::poll(&p, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    char buffer[256];
    ssize_t n = ::read(fd_.get(), buffer, sizeof buffer);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) {
      fd_.reset();  // the holder has gone: its contents were replaced
      break;
    }
    requested_ = true;
  }
  return requested_;
}

namespace {

struct StartedHolder {
  UniqueFd input;    // the holder's standard input
  UniqueFd answers;  // its standard output
  UniqueFd notices;  // its descriptor 3, when asked for
  pid_t pid = -1;
};

// Starts `executable` with the holder's marker and `mode`; errors are
// named with `failed`.
Result<StartedHolder> spawn_holder(const std::string& executable, const char* mode, bool notices,
                                   Error (*failed)(const std::string&)) {
  int request_pipe[2], answer_pipe[2], notice_pipe[2] = {-1, -1};
  if (::pipe2(request_pipe, O_CLOEXEC) != 0) return kiv::base::err(failed("cannot create a pipe"));
  UniqueFd request_read(request_pipe[0]), request_write(request_pipe[1]);
  if (::pipe2(answer_pipe, O_CLOEXEC) != 0) return kiv::base::err(failed("cannot create a pipe"));
  UniqueFd answer_read(answer_pipe[0]), answer_write(answer_pipe[1]);
  if (notices && ::pipe2(notice_pipe, O_CLOEXEC) != 0) return kiv::base::err(failed("cannot create a pipe"));
  UniqueFd notice_read(notice_pipe[0]), notice_write(notice_pipe[1]);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, request_read.get(), 0);
  posix_spawn_file_actions_adddup2(&actions, answer_write.get(), 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  if (notices) posix_spawn_file_actions_adddup2(&actions, notice_write.get(), 3);
  std::string marker = kClipboardHolderMarker;
  // Named "kiv" in `ps`, whatever path reached the executable.
  std::string program = "kiv";
  std::string mode_argument = mode;
  char* argv[] = {program.data(), marker.data(), mode_argument.data(), nullptr};
  StartedHolder started;
  int spawned = ::posix_spawn(&started.pid, executable.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return kiv::base::err(failed(executable + ": " + kiv::base::os_error_text(spawned)));
  started.input = std::move(request_write);
  started.answers = std::move(answer_read);
  started.notices = std::move(notice_read);
  return started;
}

}  // namespace

Result<HolderAnswers> start_clipboard_holder(const std::string& executable, const std::string& display_name,
                                             const PasteboardItem& item,
                                             std::optional<PasteboardItem> restore_if_ended,
                                             std::chrono::milliseconds timeout) {
  auto started = spawn_holder(executable, kClipboardHolderNotices, true, holder_failed);
  if (!started.ok()) return kiv::base::err(started.error());
  auto deadline = Clock::now() + timeout;
  bool sent = write_to_holder(started->input.get(), encode_holder_request(HolderRequest{display_name, item,
                                                                                         std::move(restore_if_ended)}));
  started->input.reset();
  std::string answer = read_answer(started->answers.get(), deadline);
  reap(started->pid, deadline);
  if (answer == "ok") return HolderAnswers(std::move(started->notices), false);
  if (answer.rfind("error: ", 0) == 0) return kiv::base::err(holder_failed(answer.substr(7)));
  if (!sent) return kiv::base::err(holder_failed("it stopped reading the contents"));
  return kiv::base::err(holder_failed(Clock::now() >= deadline ? "no answer in time" : "no answer"));
}

namespace {

Error guard_failed(const std::string& why) {
  return Error{ErrorKind::failed, "the released keys' guard did not start: " + why, {}};
}

}  // namespace

Result<kiv::base::UniqueFd> start_released_keys_guard(const std::string& executable, const std::string& display_name,
                                                      std::chrono::milliseconds timeout) {
  auto started = spawn_holder(executable, kReleasedKeysGuard, false, guard_failed);
  if (!started.ok()) return kiv::base::err(started.error());
  auto deadline = Clock::now() + timeout;
  const std::string line = display_name + "\n";
  bool sent = write_to_holder(started->input.get(), std::vector<std::uint8_t>(line.begin(), line.end()));
  std::string answer = read_answer(started->answers.get(), deadline);
  reap(started->pid, deadline);
  if (answer == "ok") return std::move(started->input);
  if (answer.rfind("error: ", 0) == 0) return kiv::base::err(guard_failed(answer.substr(7)));
  if (!sent) return kiv::base::err(guard_failed("it stopped reading"));
  return kiv::base::err(guard_failed(Clock::now() >= deadline ? "no answer in time" : "no answer"));
}

}  // namespace kiv::platform::linux_x11
