#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "kiv/base/diagnostics.hpp"
#include "kiv/base/json.hpp"
#include "kiv/base/process_start.hpp"
#include "kiv/base/quote.hpp"
#include "kiv/base/unique_fd.hpp"
#include "kiv/base/uuid.hpp"
#include "kiv/cli/commands/plugin.hpp"
#include "kiv/cli/commands/selection.hpp"
#include "plugin_paths.hpp"

extern char** environ;

namespace kiv::cli::commands::plugin {

namespace {

constexpr const char* kTarget = "kiv_cli::commands::plugin";

kiv::base::Result<std::string> current_executable() {
  std::string buffer(4096, '\0');
  for (;;) {
    ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length < 0) return kiv::base::err(kiv::base::os_error_text(errno));
    if (static_cast<std::size_t>(length) < buffer.size()) {
      buffer.resize(static_cast<std::size_t>(length));
      return buffer;
    }
    buffer.resize(buffer.size() * 2);
  }
}

bool names_variable(const char* entry, std::string_view name) {
  return std::strncmp(entry, name.data(), name.size()) == 0 && entry[name.size()] == '=';
}

// The inherited environment with our three variables set last.
class PluginEnvironment {
 public:
  PluginEnvironment(const std::string& kiv_path, const std::string& context_json, const std::string& store_root)
      : added_{"KIV_CONTEXT=" + context_json, "KIV_PATH=" + kiv_path, "KIV_TRACING_STORE_ROOT=" + store_root} {
    const std::string_view ours[] = {"KIV_CONTEXT", "KIV_PATH", "KIV_TRACING_STORE_ROOT"};
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
      bool replaced = false;
      for (auto name : ours) replaced = replaced || names_variable(*entry, name);
      if (!replaced) pointers_.push_back(*entry);
    }
    for (auto& entry : added_) pointers_.push_back(entry.data());
    pointers_.push_back(nullptr);
  }
  char** get() { return pointers_.data(); }

 private:
  std::vector<std::string> added_;
  std::vector<char*> pointers_;
};

class ArgumentVector {
 public:
  ArgumentVector(const std::string& program, const std::vector<std::string>& arguments) : words_(arguments) {
    words_.insert(words_.begin(), program);
    for (auto& word : words_) pointers_.push_back(word.data());
    pointers_.push_back(nullptr);
  }
  char** get() { return pointers_.data(); }

 private:
  std::vector<std::string> words_;
  std::vector<char*> pointers_;
};

kiv::base::Err<std::string> launch_failure(const std::string& executable, int error_number) {
  return kiv::base::err("failed to execute plugin " + kiv::base::lossy_utf8(executable) + ": " +
                        kiv::base::os_error_text(error_number));
}

// SIGINT and SIGQUIT ignored for the object's life.
class TerminalSignalsIgnored {
 public:
  TerminalSignalsIgnored() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGINT, &ignore, &previous_int_);
    ::sigaction(SIGQUIT, &ignore, &previous_quit_);
  }
  ~TerminalSignalsIgnored() {
    ::sigaction(SIGINT, &previous_int_, nullptr);
    ::sigaction(SIGQUIT, &previous_quit_, nullptr);
  }
  TerminalSignalsIgnored(const TerminalSignalsIgnored&) = delete;
  TerminalSignalsIgnored& operator=(const TerminalSignalsIgnored&) = delete;

 private:
  struct sigaction previous_int_ {};
  struct sigaction previous_quit_ {};
};

std::string store_root_of(const std::string& working_directory) {
  return join_path(join_path(working_directory, ".kiv"), "store");
}

}  // namespace

CommandResult execute_resolved(const std::string& executable, const std::vector<std::string>& arguments,
                               const std::string& kiv_path, const std::string& context_json,
                               const std::string& store_root, bool replace) {
  PluginEnvironment environment(kiv_path, context_json, store_root);
  ArgumentVector argv(executable, arguments);
  std::fflush(stdout);
  std::fflush(stderr);
  if (replace) {
    // The plug-in gets the usual signal dispositions, not the ones kiv set.
    kiv::base::restore_default_signals();
    ::execve(executable.c_str(), argv.get(), environment.get());
    int exec_error = errno;
    kiv::base::ignore_broken_pipe_signal();
    return launch_failure(executable, exec_error);
  }
  // As system() does: while the plug-in runs, an interrupt or quit at the
  // terminal ends the plug-in only, and kiv goes on to finish after it.
  TerminalSignalsIgnored ignored;
  pid_t child = 0;
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGQUIT);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  int spawn_error = ::posix_spawn(&child, executable.c_str(), nullptr, &attributes, argv.get(), environment.get());
  posix_spawnattr_destroy(&attributes);
  if (spawn_error != 0) return launch_failure(executable, spawn_error);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return launch_failure(executable, errno);
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 129;
}

CommandResult execute_selected(const std::string& executable, const std::vector<std::string>& arguments,
                               const std::string& kiv_path, const std::string& invocation_id,
                               const std::string& store_root, const RootSelection& selection) {
  auto entries = selection::selection_entries();
  if (!entries) return kiv::base::err(std::move(entries).error());
  kiv::network::SelectionContext base;
  base.invocation_id = invocation_id;
  auto resolved = entries.value()->resolve_selected_context(base, selection::flags_of(selection));
  if (!resolved) return kiv::base::err(std::move(resolved).error());
  KIV_DIAG(kiv::base::diag::Level::Info, kTarget, "executing plugin with " + invocation_id);
  // A Run named with --run is the caller's: the plug-in takes over the process.
  if (!resolved->implicit_run_id) {
    return execute_resolved(executable, arguments, kiv_path, resolved->context_json, store_root, /*replace=*/true);
  }
  auto code = execute_resolved(executable, arguments, kiv_path, resolved->context_json, store_root, /*replace=*/false);
  auto finished = entries.value()->finish(resolved.value(), code.ok() && code.value() == 0);
  if (!finished) return kiv::base::err(std::move(finished).error());
  return code;
}

CommandResult execute(const std::string& name, const std::vector<std::string>& arguments,
                      const std::string& working_directory, const RootSelection& selection) {
  std::string file_name = "kiv-" + name;
  auto executable = resolve(file_name);
  if (!executable) {
    return kiv::base::err("unknown command " + kiv::base::debug_quote(name) + "; no " +
                          kiv::base::debug_quote(file_name) + " executable was found on PATH");
  }
  KIV_DIAG(kiv::base::diag::Level::Debug, kTarget, "resolved plugin " + kiv::base::lossy_utf8(*executable));

  auto kiv_path = current_executable();
  if (!kiv_path) return kiv::base::err("failed to resolve the kiv executable path: " + kiv_path.error());

  std::string invocation_id = "invocation_" + kiv::base::Uuid::new_v7().to_string();
  if (!selection.empty()) return execute_selected(*executable, arguments, *kiv_path, invocation_id,
                                                  store_root_of(working_directory), selection);

  kiv::base::Json context = kiv::base::Json::object();
  context["invocation_id"] = invocation_id;
  std::string context_json = kiv::base::to_json_compact(context);

  KIV_DIAG(kiv::base::diag::Level::Info, kTarget, "executing plugin with " + invocation_id);
  return execute_resolved(*executable, arguments, *kiv_path, context_json, store_root_of(working_directory),
                          /*replace=*/true);
}

}  // namespace kiv::cli::commands::plugin
