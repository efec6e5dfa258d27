#pragma once
// The root flags' daemon side, reached through the network module.

#include <string>

#include "kiv/base/result.hpp"
#include "kiv/cli/root_args.hpp"
#include "kiv/network/selection_entries.hpp"

namespace kiv::cli::commands::selection {

// The section, loading the module on first use; the error is the loader's
// text naming the paths tried.
kiv::base::Result<const kiv::network::SelectionEntries*, std::string> selection_entries();

kiv::network::SelectionFlags flags_of(const RootSelection& selection);

}  // namespace kiv::cli::commands::selection
