// Path resolution of a loaded manifest, the registry and the manifest form.
#include "kiv/daemon/providers.hpp"

#include "kiv/base/quote.hpp"

namespace kiv::daemon {

using kiv::base::err;
using Kind = RunnerProviderConfigError::Kind;

void RunnerProviderConfig::resolve_manifest_relative_executable(const std::filesystem::path& manifest_path) {
  auto* executable = std::get_if<ExecutableRunnerRuntime>(&runtime);
  if (!executable) return;
  std::filesystem::path base = manifest_path.has_relative_path() ? manifest_path.parent_path() : std::filesystem::path();
  if (executable->executable.is_relative() && executable->executable.has_parent_path())
    executable->executable = base / executable->executable;
  if (executable->working_directory && executable->working_directory->is_relative())
    *executable->working_directory = base / *executable->working_directory;
}

kiv::base::Result<RunnerProviderRegistry, RunnerProviderConfigError> RunnerProviderRegistry::build_with_first_party(
    std::optional<RunnerRuntime> first_party, std::vector<RunnerProviderConfig> manifests) {
  RunnerProviderRegistry registry;
  if (first_party) {
    std::string id = kFirstPartyRunnerClass;
    registry.entries_.emplace(id, RegisteredRunnerProvider{id, std::move(*first_party)});
  }
  for (auto& manifest : manifests) {
    if (manifest.runner_class == kFirstPartyRunnerClass)
      return err(RunnerProviderConfigError(Kind::ReservedClass,
                                           "RunnerClass " + manifest.runner_class + " is reserved by the daemon"));
    if (manifest.runner_class.empty())
      return err(RunnerProviderConfigError(Kind::InvalidIdentity, "invalid RunnerClass identity: "));
    if (auto inserted = registry.insert(std::move(manifest)); !inserted) return err(std::move(inserted).error());
  }
  return registry;
}

kiv::base::Status<RunnerProviderConfigError> RunnerProviderRegistry::insert(RunnerProviderConfig config) {
  std::string id = config.runner_class;
  if (entries_.contains(id))
    return err(RunnerProviderConfigError(Kind::DuplicateClass, "RunnerClass is configured more than once: " + id));
  entries_.emplace(std::move(id), std::move(config));
  return kiv::base::Ok{};
}

const RegisteredRunnerProvider* RunnerProviderRegistry::find(const std::string& runner_class) const {
  auto found = entries_.find(runner_class);
  return found == entries_.end() ? nullptr : &found->second;
}

bool RunnerProviderRegistry::has_executable_runtime() const {
  for (const auto& [id, provider] : entries_)
    if (std::holds_alternative<ExecutableRunnerRuntime>(provider.runtime)) return true;
  return false;
}

kiv::base::Json manifest_json(const RunnerProviderConfig& config) {
  using kiv::base::Json;
  Json runtime = Json::object();
  Json body = Json::object();
  if (const auto* executable = std::get_if<ExecutableRunnerRuntime>(&config.runtime)) {
    runtime["type"] = "executable";
    body["executable"] = kiv::base::lossy_utf8(executable->executable.native());
    body["arguments"] = executable->arguments;
    body["working_directory"] =
        executable->working_directory ? Json(kiv::base::lossy_utf8(executable->working_directory->native())) : Json();
    Json environment = Json::object();
    for (const auto& [name, value] : executable->environment) environment[name] = value;
    body["environment"] = std::move(environment);
  } else {
    runtime["type"] = "remote-grpc";
    body["endpoint"] = std::get<RemoteGrpcRunnerRuntime>(config.runtime).endpoint;
  }
  runtime["config"] = std::move(body);
  Json manifest = Json::object();
  manifest["runner_class"] = config.runner_class;
  manifest["runtime"] = std::move(runtime);
  return manifest;
}

}  // namespace kiv::daemon
