#include "stdio_transport.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

#include "kiv/base/process_start.hpp"

namespace kiv::cli::commands::mcp::frontend {

using kiv::base::UniqueFd;

namespace {

constexpr std::size_t kChunk = 64 * 1024;

// Writes everything with SIGPIPE held back on this thread, so that a closed
// reader gives EPIPE instead of ending the process. Returns 0 or the errno.
int write_without_sigpipe(int fd, std::string_view data) {
  sigset_t pipe_only;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  sigset_t previous;
  pthread_sigmask(SIG_BLOCK, &pipe_only, &previous);
  int error = 0;
  while (!data.empty()) {
    ssize_t written = ::write(fd, data.data(), data.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      error = errno;
      break;
    }
    data.remove_prefix(static_cast<std::size_t>(written));
  }
  if (error == EPIPE && !sigismember(&previous, SIGPIPE)) {
    // Take the pending signal before unblocking it.
    const timespec none{0, 0};
    while (sigtimedwait(&pipe_only, nullptr, &none) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return error;
}

}  // namespace

kiv::base::Result<std::unique_ptr<StdioTransport>, std::string> StdioTransport::take_stdio() {
  // Answers written to the /dev/null that stands for a closed output would
  // reach nobody.
  if (kiv::base::standard_descriptor_was_closed(STDOUT_FILENO)) {
    return kiv::base::err(std::string("standard output is closed"));
  }
  std::fflush(stdout);
  UniqueFd output(::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3));
  if (!output) return kiv::base::err("cannot duplicate standard output: " + kiv::base::os_error_text(errno));
  if (::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
    return kiv::base::err("cannot redirect standard output: " + kiv::base::os_error_text(errno));
  }
  int wake[2];
  if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
    return kiv::base::err("cannot create a pipe: " + kiv::base::os_error_text(errno));
  }
  return std::make_unique<StdioTransport>(STDIN_FILENO, std::move(output), UniqueFd(wake[0]), UniqueFd(wake[1]));
}

StdioTransport::StdioTransport(int input_fd, UniqueFd output, UniqueFd wake_read, UniqueFd wake_write,
                               std::size_t max_line)
    : input_fd_(input_fd),
      output_(std::move(output)),
      wake_read_(std::move(wake_read)),
      wake_write_(std::move(wake_write)),
      max_line_(max_line) {}

void StdioTransport::wake() {
  const char byte = 1;
  [[maybe_unused]] ssize_t ignored = ::write(wake_write_.get(), &byte, 1);
}

// Reads one more chunk; false at the end of input or when woken.
bool StdioTransport::fill() {
  if (input_ended_) return false;
  for (;;) {
    pollfd fds[2] = {{input_fd_, POLLIN, 0}, {wake_read_.get(), POLLIN, 0}};
    int ready = ::poll(fds, 2, -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      input_ended_ = true;
      return false;
    }
    if (fds[1].revents != 0) {
      input_ended_ = true;
      return false;
    }
    if (fds[0].revents == 0) continue;
    char chunk[kChunk];
    ssize_t count = ::read(input_fd_, chunk, sizeof chunk);
    if (count < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (count <= 0) {
      input_ended_ = true;
      return false;
    }
    buffer_.append(chunk, static_cast<std::size_t>(count));
    return true;
  }
}

StdioTransport::Read StdioTransport::next_line(std::string& line) {
  bool too_long = false;
  for (;;) {
    std::size_t end = buffer_.find('\n', scanned_);
    if (end != std::string::npos) {
      if (too_long || end > max_line_) {
        buffer_.erase(0, end + 1);
        scanned_ = 0;
        return Read::TooLong;
      }
      line.assign(buffer_, 0, end);
      buffer_.erase(0, end + 1);
      scanned_ = 0;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return Read::Line;
    }
    if (buffer_.size() > max_line_) {
      // Skip the rest of this line as it arrives.
      too_long = true;
      buffer_.clear();
    }
    scanned_ = buffer_.size();
    if (!fill()) {
      // A last line without its line break still counts.
      if (too_long) {
        buffer_.clear();
        scanned_ = 0;
        return Read::TooLong;
      }
      if (buffer_.empty()) return Read::End;
      line.swap(buffer_);
      buffer_.clear();
      scanned_ = 0;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return Read::Line;
    }
  }
}

bool StdioTransport::write_line(std::string_view text) {
  std::lock_guard lock(write_mutex_);
  if (write_failure_) return false;
  std::string framed;
  framed.reserve(text.size() + 1);
  framed.append(text);
  framed.push_back('\n');
  if (int error = write_without_sigpipe(output_.get(), framed)) {
    write_failure_ = kiv::base::os_error_text(error);
    wake();
    return false;
  }
  return true;
}

std::optional<std::string> StdioTransport::write_failure() {
  std::lock_guard lock(write_mutex_);
  return write_failure_;
}

}  // namespace kiv::cli::commands::mcp::frontend
