#pragma once
// The probe's sub-commands. Each prints its result on standard output and
// answers 0, or answers the failure's text.

#include <string>

#include "kiv/base/cli.hpp"
#include "kiv/base/result.hpp"
#include "kiv/connector.hpp"
#include "kiv/context.hpp"

namespace kiv::probe {

using Outcome = kiv::base::Result<std::string, std::string>;

kiv::base::cli::Command offline_commands(kiv::base::cli::Command root);
// Nothing when the word names no offline command.
std::optional<Outcome> run_offline(const std::string& name, const kiv::base::cli::Matches& matches);

kiv::base::cli::Command daemon_commands(kiv::base::cli::Command root);
// Nothing when the word names no daemon command.
std::optional<Outcome> run_daemon(const std::string& name, const kiv::base::cli::Matches& matches,
                                  const kiv::client::ConnectorPtr& connector);

// A context from its JSON form: an object of optional strings.
kiv::base::Result<kiv::context::KivContext, std::string> context_from_json(const std::string& text);

}  // namespace kiv::probe
