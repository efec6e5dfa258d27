// Starting a Runner child from checked program files: clone in vfork
// fashion (the daemon's thread waits until the child has executed or
// failed), set the descriptors up and execveat the file itself.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "runner/spawn.hpp"

namespace kiv::daemon {

namespace {

using kiv::base::err;
using kiv::base::os_error_text;
using kiv::base::UniqueFd;

constexpr std::size_t kChildStack = 64 * 1024;
// Where the daemon's copies go: above every descriptor the child sets up.
constexpr int kFirstHighDescriptor = kFirstScriptDescriptor + static_cast<int>(kMostScripts) + 1;

// What the child needs, prepared by the daemon: the child may not allocate.
struct ChildSetup {
  int null_in = -1;
  int null_out = -1;
  int channel = -1;
  int executable = -1;
  const int* scripts = nullptr;
  int script_count = 0;
  const char* working_directory = nullptr;
  char* const* argv = nullptr;
  char* const* envp = nullptr;
  int error = 0;  // set by the child when it cannot execute
};

// Async-signal-safe calls only: it runs on the daemon's memory.
int child_main(void* argument) {
  auto& setup = *static_cast<ChildSetup*>(argument);
  // No handler of the daemon may run here, and SIGPIPE starts at default.
  for (int signal = 1; signal < NSIG; ++signal) {
    struct sigaction action{};
    if (::sigaction(signal, nullptr, &action) != 0) continue;
    if (signal != SIGPIPE && (action.sa_handler == SIG_IGN || action.sa_handler == SIG_DFL)) continue;
    action = {};
    action.sa_handler = SIG_DFL;
    ::sigaction(signal, &action, nullptr);
  }
  bool ok = ::dup2(setup.null_in, 0) == 0 && ::dup2(setup.null_out, 1) == 1 && ::dup2(setup.channel, 3) == 3;
  // The interpreters read the scripts through these, kept across the exec.
  for (int i = 0; ok && i < setup.script_count; ++i)
    ok = ::dup2(setup.scripts[i], kFirstScriptDescriptor + i) == kFirstScriptDescriptor + i;
  // The file executed is not kept: close-on-exec.
  const int executable = kFirstScriptDescriptor + setup.script_count;
  if (ok) ok = ::dup3(setup.executable, executable, O_CLOEXEC) == executable;
  if (ok) ok = ::close_range(static_cast<unsigned>(executable) + 1, ~0U, 0) == 0;
  if (ok && setup.working_directory) ok = ::chdir(setup.working_directory) == 0;
  if (ok) {
    sigset_t empty;
    sigemptyset(&empty);
    ::sigprocmask(SIG_SETMASK, &empty, nullptr);
    ::execveat(executable, "", setup.argv, setup.envp, AT_EMPTY_PATH);
  }
  setup.error = errno != 0 ? errno : EINVAL;
  ::_exit(127);
}

// A copy of `fd` above every descriptor the child sets up, close-on-exec.
UniqueFd high_copy(int fd) { return UniqueFd(::fcntl(fd, F_DUPFD_CLOEXEC, kFirstHighDescriptor)); }

UniqueFd open_null(int flags) {
  UniqueFd opened(::open("/dev/null", flags | O_CLOEXEC));
  return opened ? high_copy(opened.get()) : UniqueFd();
}

std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (auto& text : texts) out.push_back(text.data());
  out.push_back(nullptr);
  return out;
}

}  // namespace

kiv::base::Result<pid_t, std::string> spawn_child_from(const CheckedProgram& program,
                                                       const ExecutableRunnerRuntime& runtime,
                                                       const std::vector<std::string>& environment,
                                                       UniqueFd child_end) {
  if (program.scripts.size() > kMostScripts) return err(os_error_text(ELOOP));
  UniqueFd file = high_copy(program.executable.get());
  UniqueFd channel = high_copy(child_end.get());
  UniqueFd null_in = open_null(O_RDONLY);
  UniqueFd null_out = open_null(O_WRONLY);
  if (!file || !channel || !null_in || !null_out) return err(os_error_text(errno));
  std::vector<UniqueFd> scripts;
  std::vector<int> script_numbers;
  for (const auto& script : program.scripts) {
    scripts.push_back(high_copy(script.get()));
    if (!scripts.back()) return err(os_error_text(errno));
    script_numbers.push_back(scripts.back().get());
  }
  child_end.reset();

  std::vector<std::string> arguments = program.leading;
  arguments.insert(arguments.end(), runtime.arguments.begin(), runtime.arguments.end());
  std::vector<std::string> variables = environment;
  auto argv = pointers(arguments);
  auto envp = pointers(variables);

  ChildSetup setup;
  setup.null_in = null_in.get();
  setup.null_out = null_out.get();
  setup.channel = channel.get();
  setup.executable = file.get();
  setup.scripts = script_numbers.data();
  setup.script_count = static_cast<int>(script_numbers.size());
  if (runtime.working_directory) setup.working_directory = runtime.working_directory->c_str();
  setup.argv = argv.data();
  setup.envp = envp.data();

  auto stack = std::make_unique<char[]>(kChildStack);
  sigset_t all;
  sigset_t previous;
  sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &previous);
  pid_t pid = ::clone(child_main, stack.get() + kChildStack, CLONE_VM | CLONE_VFORK | SIGCHLD, &setup);
  int clone_error = errno;
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  if (pid < 0) return err(os_error_text(clone_error));
  if (setup.error != 0) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return err(os_error_text(setup.error));
  }
  return pid;
}

}  // namespace kiv::daemon
