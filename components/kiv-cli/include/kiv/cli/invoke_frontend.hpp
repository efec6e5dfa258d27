#pragma once
// `kiv invoke <command> ...`: parse, record into the trace store, run the
// command in this process and print its result document.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kiv/base/json.hpp"
#include "kiv/base/result.hpp"
#include "kiv/cli/root_args.hpp"
#include "kiv/network/selection_entries.hpp"
#include "kiv/tracing/dispatch.hpp"
#include "kiv/tracing/store.hpp"
#include "kiv/tracing/value.hpp"

namespace kiv::cli::commands::invoke {

// The recording set-up of one invocation.
struct CliTracing {
  kiv::tracing::Dispatch dispatch;
  std::shared_ptr<kiv::tracing::TracingStore> store;
  // Where the store keeps the artifact the metadata describes.
  std::function<std::filesystem::path(const kiv::tracing::ArtifactMetadata&)> artifact_path;
};

// The payload of the "kiv.frontend.lifecycle" event.
struct InvokeFrontendLifecycle {
  static constexpr std::string_view kEventName = "kiv.frontend.lifecycle";
  static constexpr std::uint32_t kSchemaVersion = 1;
  std::string frontend;
};
void to_json(kiv::base::Json& out, const InvokeFrontendLifecycle& payload);

// Opens the file store under `store_root` (as given), else under
// <working directory>/.kiv/store, and starts its dispatch.
kiv::base::Result<CliTracing, std::string> build_tracing(const std::filesystem::path& working_directory,
                                                         const std::optional<std::filesystem::path>& store_root);

// The trace Run of an invocation: a new one without a selected Run, else the
// selected Run's 128 bits ("run_" prefix dropped; any UUID text form).
kiv::base::Result<kiv::tracing::RunId, std::string> tracing_run_id(
    const std::optional<kiv::network::SelectionContext>& context);

// Where the routed road finds the network module's selection section.
using SelectionSource = std::function<kiv::base::Result<const kiv::network::SelectionEntries*, std::string>()>;
kiv::base::Result<const kiv::network::SelectionEntries*, std::string> module_selection();

using TracingBuilder = std::function<kiv::base::Result<CliTracing, std::string>(
    const std::filesystem::path& working_directory, const std::optional<std::filesystem::path>& store_root)>;

// `words` are the words after `invoke`. Returns the exit code, or an error
// message that the shell prints as "error: {}". Usage errors of the invoke
// parser are printed here, once, and give exit code 1. With a Device or Run
// selected the command runs on the selected Run's Runner (a dry run only
// for keyboard commands); an implicit Run is stopped with its outcome.
kiv::base::Result<int, std::string> run(const std::vector<std::string>& words, const RootSelection& selection,
                                        const std::filesystem::path& working_directory,
                                        const TracingBuilder& tracing = build_tracing,
                                        const SelectionSource& selection_source = module_selection);

}  // namespace kiv::cli::commands::invoke

namespace kiv::cli {

inline kiv::base::Result<int, std::string> run_invoke(const std::vector<std::string>& words,
                                                      const RootSelection& selection,
                                                      const std::filesystem::path& working_directory) {
  return commands::invoke::run(words, selection, working_directory);
}

}  // namespace kiv::cli
