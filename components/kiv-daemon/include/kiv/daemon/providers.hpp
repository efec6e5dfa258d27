#pragma once
// Runner providers: how Runners of a RunnerClass are reached. The daemon's
// own class "kiv.core.local" and the operator's manifests (JSON files named
// by --runner-provider) make one registry, read-only once built.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "kiv/base/json.hpp"
#include "kiv/base/result.hpp"

namespace kiv::daemon {

inline constexpr const char* kFirstPartyRunnerClass = "kiv.core.local";

// The daemon starts a child process per Runner.
struct ExecutableRunnerRuntime {
  std::filesystem::path executable;  // absolute, relative to the working directory, or a bare name looked up on PATH
  std::vector<std::string> arguments;
  std::optional<std::filesystem::path> working_directory;
  std::map<std::string, std::string> environment;

  friend bool operator==(const ExecutableRunnerRuntime&, const ExecutableRunnerRuntime&) = default;
};

// The daemon dials a running gRPC endpoint; nothing is started or stopped.
struct RemoteGrpcRunnerRuntime {
  std::string endpoint;  // as written; read only when dialled
  friend bool operator==(const RemoteGrpcRunnerRuntime&, const RemoteGrpcRunnerRuntime&) = default;
};

using RunnerRuntime = std::variant<ExecutableRunnerRuntime, RemoteGrpcRunnerRuntime>;

class RunnerProviderConfigError {
 public:
  enum class Kind {
    ReadFailed,       // "failed to read Runner provider config {path}: {error}"
    InvalidJson,      // "invalid Runner provider JSON {path}: {message}"
    InvalidIdentity,  // "invalid RunnerClass identity: {id}"
    ReservedClass,    // "RunnerClass {id} is reserved by the daemon"
    DuplicateClass,   // "RunnerClass is configured more than once: {id}"
    Untrusted,        // "refusing Runner provider config {path}: {reason}"
  };
  RunnerProviderConfigError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}
  Kind kind() const { return kind_; }
  const std::string& to_string() const { return text_; }

 private:
  Kind kind_;
  std::string text_;
};

// One manifest.
struct RunnerProviderConfig {
  std::string runner_class;  // as written, not trimmed
  RunnerRuntime runtime;

  // Reads and parses the manifest at `path` (used unchanged), then resolves
  // an executable runtime's relative paths against the manifest's folder.
  static kiv::base::Result<RunnerProviderConfig, RunnerProviderConfigError> load_json(const std::filesystem::path& path);
  // Parses a manifest's text; `path` only names it in errors.
  static kiv::base::Result<RunnerProviderConfig, RunnerProviderConfigError> parse_json(std::string_view text,
                                                                                     const std::filesystem::path& path);
  // An `executable` with a directory part and a `working_directory` that
  // are relative become relative to the manifest's folder (nothing changes
  // for a manifest path without a folder); no normalisation.
  void resolve_manifest_relative_executable(const std::filesystem::path& manifest_path);

  friend bool operator==(const RunnerProviderConfig&, const RunnerProviderConfig&) = default;
};

// Its manifest form, with every member of "config" written.
kiv::base::Json manifest_json(const RunnerProviderConfig& config);

using RegisteredRunnerProvider = RunnerProviderConfig;

// The registry, ordered by the bytes of the RunnerClass IDs.
class RunnerProviderRegistry {
 public:
  // The first-party runtime under "kiv.core.local" (when given), then the
  // manifests in order. "kiv.core.local" is reserved for the daemon, an
  // empty ID is refused, a repeated one too; the first failure is returned.
  static kiv::base::Result<RunnerProviderRegistry, RunnerProviderConfigError> build_with_first_party(
      std::optional<RunnerRuntime> first_party, std::vector<RunnerProviderConfig> manifests);

  const RegisteredRunnerProvider* find(const std::string& runner_class) const;
  const std::map<std::string, RegisteredRunnerProvider>& entries() const { return entries_; }
  bool has_executable_runtime() const;

 private:
  kiv::base::Status<RunnerProviderConfigError> insert(RunnerProviderConfig config);
  std::map<std::string, RegisteredRunnerProvider> entries_;
};

}  // namespace kiv::daemon
