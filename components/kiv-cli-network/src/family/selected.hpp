#pragma once
// The selected daemon of a family command, and its calls' deadline.

#include <optional>
#include <string>
#include <utility>

#include "kiv/base/result.hpp"
#include "kiv/client.hpp"
#include "kiv/selection.hpp"

namespace kiv::cli_network::family {

struct Selected {
  kiv::client::Client client;
  kiv::selection::ResolvedSelection resolved;

  // The client whose calls must end within the family's call time from now.
  kiv::client::Client timed() const;
  std::optional<kiv::resource::DeviceId> device_id() const;
};

// Nothing when no flag, endpoint or discovered daemon names one.
kiv::base::Result<std::optional<Selected>, std::string> select(const kiv::client::ConnectorPtr& connector,
                                                               const kiv::selection::RootSelection& selection,
                                                               const std::optional<std::string>& endpoint);
// The same, where having no daemon is the command's failure.
kiv::base::Result<Selected, std::string> select_required(const kiv::client::ConnectorPtr& connector,
                                                         const kiv::selection::RootSelection& selection,
                                                         const std::optional<std::string>& endpoint);

}  // namespace kiv::cli_network::family
