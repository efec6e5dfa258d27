#pragma once
// What the command line tells about a selection beyond its result: why no
// daemon was found, and what the resolution did without.

#include <string>

#include "kiv/client.hpp"

namespace kiv::cli_network {

// "no KIV daemon was discovered (no discovery descriptor …; `kiv serve`
// starts one)".
std::string no_daemon_discovered();

// Writes each of the client's resolution warnings to standard error as
// "warning: {}".
void show_warnings(const kiv::client::Client& client);

}  // namespace kiv::cli_network
