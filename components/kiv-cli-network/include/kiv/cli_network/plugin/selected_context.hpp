#pragma once
// The root selection turned into a concrete Run on a daemon, and the
// implicit Run that made stopped again once its command is over.

#include <optional>
#include <string>

#include "kiv/base/result.hpp"
#include "kiv/connector.hpp"
#include "kiv/context.hpp"
#include "kiv/selection.hpp"

namespace kiv::cli_network::plugin {

struct ResolvedExecutionContext {
  kiv::context::KivContext context;
  // The Run this resolution created; equal to context.run_id when present.
  std::optional<std::string> implicit_run_id;
};

// Connects the daemon that serves the selection, then reuses the Run named
// by --run or creates one on the chosen Device. Errors are the client
// library's texts, unprefixed. At least one flag must be set.
kiv::base::Result<ResolvedExecutionContext, std::string> resolve_selected_context(
    const kiv::client::ConnectorPtr& connector, const kiv::context::KivContext& base,
    const kiv::selection::RootSelection& selection);

// Stops the implicit Run with RUN_OUTCOME_SUCCEEDED or _FAILED; nothing
// without one. A Run that had ended already (with another outcome) is an
// error that says so.
kiv::base::Status<std::string> finish(const kiv::client::ConnectorPtr& connector,
                                      const ResolvedExecutionContext& resolved, bool succeeded);

}  // namespace kiv::cli_network::plugin
