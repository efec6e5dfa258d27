#pragma once
// A private X desktop for tests: its own Xvfb (display number chosen by the
// server), optionally openbox, and helper programs, all stopped and reaped
// when it goes away. DISPLAY is set only in the children's environments.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace kiv::test {

struct CommandResult {
  int exit_code = -1;
  std::string out;
  friend bool operator==(const CommandResult&, const CommandResult&) = default;
};

class Child {
 public:
  Child() = default;
  explicit Child(pid_t pid) : pid_(pid) {}
  Child(Child&& other) noexcept : pid_(other.pid_) { other.pid_ = -1; }
  Child& operator=(Child&& other) noexcept;
  ~Child() { stop(); }

  pid_t pid() const { return pid_; }
  bool running();
  // SIGTERM, a short grace, then SIGKILL; always reaps. Returns the exit status.
  int stop();
  // Waits for the child to exit by itself; -1 when it is still running at the deadline.
  int wait(std::chrono::milliseconds timeout);

 private:
  pid_t pid_ = -1;
  int status_ = -1;
};

// A private directory under /tmp, removed with everything in it.
class TempDirectory {
 public:
  TempDirectory();
  ~TempDirectory();
  TempDirectory(const TempDirectory&) = delete;
  TempDirectory& operator=(const TempDirectory&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

struct DesktopOptions {
  bool window_manager = true;
  std::vector<std::string> server_arguments;  // extra Xvfb arguments, e.g. {"-extension", "XTEST"}
  int display_number = -1;  // -1: the server takes the lowest free number
};

class XDesktop {
 public:
  explicit XDesktop(DesktopOptions options = {});
  ~XDesktop();
  XDesktop(const XDesktop&) = delete;
  XDesktop& operator=(const XDesktop&) = delete;

  const std::string& display() const { return display_; }
  const std::filesystem::path& directory() const { return directory_.path(); }

  // Starts a helper program on this desktop; stdout goes to `output` when given.
  Child spawn(const std::vector<std::string>& argv, const std::filesystem::path& output = {});
  // Runs a program on this desktop to completion (at most `timeout`).
  CommandResult run(const std::vector<std::string>& argv,
                    std::chrono::milliseconds timeout = std::chrono::seconds(10));

  // The X window id of the first window whose name matches, waiting for it to be mapped.
  unsigned long wait_for_window(const std::string& name, std::chrono::milliseconds timeout = std::chrono::seconds(30));

 private:
  std::string display_;
  TempDirectory directory_;
  Child server_;
  Child window_manager_;
};

// Polls `condition` every 20 ms until it holds or `timeout` passes. The
// default is generous: a loaded machine can take seconds to show an effect,
// and a condition that holds ends the wait at once.
template <typename F>
bool eventually(F&& condition, std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace kiv::test
