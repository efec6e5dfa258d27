#include "providers/manifest_trust.hpp"

#include <sys/stat.h>

#include <cstdlib>

#include "kiv/base/quote.hpp"
#include "kiv/base/trusted_files.hpp"
#include "providers/runner_environment.hpp"
#include "providers/trusted_program.hpp"
#include "runner/spawn.hpp"

namespace kiv::daemon {
namespace {

using kiv::base::err;

constexpr kiv::base::FileTrust kTrust{022, true};  // root may own it

RunnerProviderConfigError untrusted(const std::filesystem::path& manifest, const std::string& reason) {
  return RunnerProviderConfigError(RunnerProviderConfigError::Kind::Untrusted,
                                   "refusing Runner provider config " + kiv::base::lossy_utf8(manifest.native()) + ": " +
                                       reason);
}

}  // namespace

kiv::base::Status<RunnerProviderConfigError> trusted_manifest(int fd, const std::filesystem::path& manifest) {
  struct stat info{};
  if (::fstat(fd, &info) != 0) return err(untrusted(manifest, "it cannot be inspected: " + kiv::base::os_error_text(errno)));
  if (auto trusted = kiv::base::check_trusted(info, manifest, kTrust); !trusted)
    return err(untrusted(manifest, "it " + trusted.error()));
  return kiv::base::Ok{};
}

kiv::base::Status<RunnerProviderConfigError> trusted_executable(const RunnerProviderConfig& config,
                                                                const std::filesystem::path& manifest) {
  const auto* runtime = std::get_if<ExecutableRunnerRuntime>(&config.runtime);
  if (runtime == nullptr) return kiv::base::Ok{};
  std::optional<std::string_view> path_variable;
  if (auto entry = runtime->environment.find("PATH"); entry != runtime->environment.end()) path_variable = entry->second;
  else if (const char* inherited = std::getenv("PATH")) path_variable = inherited;
  auto file = find_executable(runtime->executable, path_variable);
  const std::string named = kiv::base::lossy_utf8(runtime->executable.native());
  if (!file) return err(untrusted(manifest, "its executable " + named + " is not found on its PATH"));
  InterpreterLookup lookup{path_variable, runtime->working_directory.value_or(std::filesystem::path())};
  auto opened = open_checked_program(*file, runtime->executable.native(), lookup);
  if (!opened)
    return err(untrusted(manifest, "its executable " + kiv::base::lossy_utf8(file->native()) + " " + opened.error()));
  const auto environment = child_environment(own_environment(), runtime->environment, std::nullopt);
  if (auto clean = check_runner_environment(environment, runtime->environment, lookup.working_directory,
                                            opened->launcher);
      !clean)
    return err(untrusted(manifest, "its Runner's " + clean.error()));
  return kiv::base::Ok{};
}

}  // namespace kiv::daemon
