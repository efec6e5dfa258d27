#include "x_desktop.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace kiv::test {

namespace {

using Clock = std::chrono::steady_clock;

std::vector<std::string> environment_with_display(const std::string& display) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    if (std::strncmp(*e, "DISPLAY=", 8) != 0) env.emplace_back(*e);
  }
  if (!display.empty()) env.push_back("DISPLAY=" + display);
  return env;
}

// Forks and execs; `setup` runs in the child before exec.
template <typename Setup>
pid_t start(const std::vector<std::string>& argv, const std::vector<std::string>& env, Setup&& setup) {
  std::vector<char*> args, envp;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  pid_t parent = ::getpid();
  pid_t pid = ::fork();
  if (pid == 0) {
    // Helpers die with a test that crashes before it can stop them.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(127);
    setup();
    ::execvpe(args[0], args.data(), envp.data());
    ::_exit(127);
  }
  if (pid < 0) throw std::runtime_error("fork failed");
  return pid;
}

void redirect_stdout(const std::filesystem::path& output) {
  int null_fd = ::open("/dev/null", O_RDWR);
  ::dup2(null_fd, 0);
  int out = output.empty() ? null_fd : ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ::dup2(out, 1);
  ::dup2(null_fd, 2);
}

std::string read_until(int fd, Clock::time_point deadline, bool stop_at_newline) {
  std::string out;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) break;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left)) <= 0) break;
    char buffer[4096];
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
    if (stop_at_newline && out.find('\n') != std::string::npos) break;
  }
  return out;
}

}  // namespace

Child& Child::operator=(Child&& other) noexcept {
  if (this != &other) {
    stop();
    pid_ = other.pid_;
    other.pid_ = -1;
  }
  return *this;
}

bool Child::running() {
  if (pid_ <= 0) return false;
  int status = 0;
  pid_t r = ::waitpid(pid_, &status, WNOHANG);
  if (r == pid_) {
    status_ = status;
    pid_ = -1;
    return false;
  }
  return true;
}

int Child::wait(std::chrono::milliseconds timeout) {
  if (!eventually([&] { return !running(); }, timeout)) return -1;
  return WIFEXITED(status_) ? WEXITSTATUS(status_) : 128 + WTERMSIG(status_);
}

int Child::stop() {
  if (pid_ > 0 && running()) {
    ::kill(pid_, SIGTERM);
    if (wait(std::chrono::milliseconds(2000)) == -1 && pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status_, 0);
      pid_ = -1;
    }
  }
  if (status_ == -1) return -1;
  return WIFEXITED(status_) ? WEXITSTATUS(status_) : 128 + WTERMSIG(status_);
}

TempDirectory::TempDirectory() {
  char pattern[] = "/tmp/kiv-xdesktop-XXXXXX";
  if (!::mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDirectory::~TempDirectory() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

XDesktop::XDesktop(DesktopOptions options) {

  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  // -noreset: the server must not reset whenever its last client leaves
  // (a short-lived xprop racing openbox's first connection, for one).
  std::vector<std::string> argv{"Xvfb"};
  if (options.display_number >= 0) argv.push_back(":" + std::to_string(options.display_number));
  argv.insert(argv.end(), {"-displayfd", std::to_string(fds[1]), "-screen", "0", "1280x800x24",
                           "-nolisten", "tcp", "-noreset"});
  argv.insert(argv.end(), options.server_arguments.begin(), options.server_arguments.end());
  int write_fd = fds[1];
  server_ = Child(start(argv, environment_with_display(""), [&] {
    ::fcntl(write_fd, F_SETFD, 0);
    redirect_stdout({});
  }));
  ::close(fds[1]);
  // Generous limits: a loaded machine can take long to start a server; the
  // waits end as soon as it is ready.
  std::string number = read_until(fds[0], Clock::now() + std::chrono::seconds(60), true);
  ::close(fds[0]);
  if (number.empty() || number.back() != '\n') throw std::runtime_error("Xvfb did not report a display number");
  number.pop_back();
  display_ = ":" + number;

  if (options.window_manager) {
    // openbox gets folders of its own, away from the user's and from the
    // other desktops running beside this one.
    std::vector<std::string> env = environment_with_display(display_);
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"}) {
      auto folder = directory_.path() / name;
      std::filesystem::create_directories(folder);
      env.push_back(std::string(name) + "=" + folder.string());
    }
    for (int start_attempt = 0; start_attempt < 3; ++start_attempt) {
      window_manager_.stop();
      window_manager_ = Child(start({"openbox", "--sm-disable"}, env, [&] { redirect_stdout({}); }));
      bool ready = eventually(
          [&] {
            return run({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}).out.find("window id") != std::string::npos;
          },
          std::chrono::seconds(30));
      // The check window appears before openbox handles map requests; a
      // window that gets mapped shows that it does.
      for (int attempt = 0; ready && attempt < 5; ++attempt) {
        Child probe = spawn({"xmessage", "-title", "kiv-desktop-ready", "ready"});
        if (wait_for_window("kiv-desktop-ready", std::chrono::seconds(10)) != 0) {
          probe.stop();
          eventually([&] { return run({"xdotool", "search", "--name", "^kiv-desktop-ready$"}).out.empty(); });
          return;
        }
      }
    }
    throw std::runtime_error("openbox did not start");
  }
}

XDesktop::~XDesktop() {
  window_manager_.stop();
  server_.stop();
}

Child XDesktop::spawn(const std::vector<std::string>& argv, const std::filesystem::path& output) {
  return Child(start(argv, environment_with_display(display_), [&] { redirect_stdout(output); }));
}

CommandResult XDesktop::run(const std::vector<std::string>& argv, std::chrono::milliseconds timeout) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  int write_fd = fds[1];
  Child child(start(argv, environment_with_display(display_), [&] {
    int null_fd = ::open("/dev/null", O_RDWR);
    ::dup2(null_fd, 0);
    ::dup2(write_fd, 1);
    ::dup2(null_fd, 2);
  }));
  ::close(fds[1]);
  CommandResult result;
  const auto deadline = Clock::now() + timeout;
  result.out = read_until(fds[0], deadline, false);
  ::close(fds[0]);
  // A loaded machine may take a while to let a program exit once its output
  // has ended (xclip -i forks its server first): wait out the time left.
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  result.exit_code = child.wait(std::max(left, std::chrono::milliseconds(5000)));
  if (result.exit_code == -1) child.stop();
  return result;
}

unsigned long XDesktop::wait_for_window(const std::string& name, std::chrono::milliseconds timeout) {
  unsigned long id = 0;
  eventually(
      [&] {
        auto found = run({"xdotool", "search", "--onlyvisible", "--name", "^" + name + "$"});
        if (found.exit_code != 0 || found.out.empty()) return false;
        id = std::stoul(found.out);
        return true;
      },
      timeout);
  return id;
}

}  // namespace kiv::test
