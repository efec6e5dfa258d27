#include "runner/spawn.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace kiv::daemon {

using kiv::base::err;
using kiv::base::os_error_text;

namespace {

std::string_view name_of(std::string_view entry) { return entry.substr(0, entry.find('=')); }

void set_entry(std::vector<std::string>& environment, const std::string& name, const std::string& value) {
  for (auto& entry : environment) {
    if (name_of(entry) == name) {
      entry = name + "=" + value;
      return;
    }
  }
  environment.push_back(name + "=" + value);
}

void remove_entries(std::vector<std::string>& environment, std::string_view name) {
  std::erase_if(environment, [name](const std::string& entry) { return name_of(entry) == name; });
}

// posix_spawn's file actions and attributes, destroyed with their scope.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
};

}  // namespace

std::vector<std::string> own_environment() {
  std::vector<std::string> entries;
  for (char** entry = environ; entry && *entry; ++entry) entries.emplace_back(*entry);
  return entries;
}

std::vector<std::string> child_environment(const std::vector<std::string>& inherited,
                                           const std::map<std::string, std::string>& manifest,
                                           const std::optional<std::string>& parent_context) {
  std::vector<std::string> environment = inherited;
  for (const auto& [name, value] : manifest) set_entry(environment, name, value);
  remove_entries(environment, "KIV_CONTEXT");
  set_entry(environment, "KIV_RUNNER_IPC_FD", "3");
  if (parent_context) set_entry(environment, "KIV_CONTEXT", *parent_context);
  return environment;
}

std::optional<std::filesystem::path> find_executable(const std::filesystem::path& executable,
                                                     std::optional<std::string_view> path_variable) {
  if (executable.native().find('/') != std::string::npos) return executable;
  if (executable.empty() || !path_variable) return std::nullopt;
  std::string_view rest = *path_variable;
  while (true) {
    auto colon = rest.find(':');
    std::string_view entry = rest.substr(0, colon);
    if (!entry.empty() && entry.front() == '/') {
      std::filesystem::path candidate = std::filesystem::path(entry) / executable;
      struct stat info {};
      if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
        return candidate;
    }
    if (colon == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(colon + 1);
  }
}

std::optional<std::string_view> path_variable(const std::vector<std::string>& environment) {
  std::optional<std::string_view> value;
  for (const auto& entry : environment)
    if (name_of(entry) == "PATH") value = std::string_view(entry).substr(5);
  return value;
}

std::optional<std::filesystem::path> executable_file(const ExecutableRunnerRuntime& runtime,
                                                     const std::vector<std::string>& environment) {
  return find_executable(runtime.executable, path_variable(environment));
}

kiv::base::Result<pid_t, std::string> spawn_child(const ExecutableRunnerRuntime& runtime,
                                                  const std::vector<std::string>& environment,
                                                  kiv::base::UniqueFd child_end) {
  auto file = executable_file(runtime, environment);
  if (!file) return err(os_error_text(ENOENT));

  // The duplication onto 3 must happen, so that it clears close-on-exec.
  if (child_end.get() <= 3) {
    kiv::base::UniqueFd moved(::fcntl(child_end.get(), F_DUPFD_CLOEXEC, 4));
    if (!moved) return err(os_error_text(errno));
    child_end = std::move(moved);
  }

  SpawnSetup setup;
  int failure = posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
  if (failure == 0) failure = posix_spawn_file_actions_addopen(&setup.actions, 1, "/dev/null", O_WRONLY, 0);
  if (failure == 0) failure = posix_spawn_file_actions_adddup2(&setup.actions, child_end.get(), 3);
  if (failure == 0) failure = posix_spawn_file_actions_addclosefrom_np(&setup.actions, 4);
  if (failure == 0 && runtime.working_directory)
    failure = posix_spawn_file_actions_addchdir_np(&setup.actions, runtime.working_directory->c_str());
  sigset_t defaults;
  sigset_t empty;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigemptyset(&empty);
  if (failure == 0) failure = posix_spawnattr_setsigdefault(&setup.attributes, &defaults);
  if (failure == 0) failure = posix_spawnattr_setsigmask(&setup.attributes, &empty);
  if (failure == 0)
    failure = posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  if (failure != 0) return err(os_error_text(failure));

  std::vector<std::string> arguments;
  arguments.push_back(runtime.executable.native());
  arguments.insert(arguments.end(), runtime.arguments.begin(), runtime.arguments.end());
  std::vector<char*> argv;
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  std::vector<std::string> variables = environment;
  std::vector<char*> envp;
  for (auto& variable : variables) envp.push_back(variable.data());
  envp.push_back(nullptr);

  pid_t pid = 0;
  failure = ::posix_spawn(&pid, file->c_str(), &setup.actions, &setup.attributes, argv.data(), envp.data());
  if (failure != 0) return err(os_error_text(failure));
  return pid;
}

}  // namespace kiv::daemon
