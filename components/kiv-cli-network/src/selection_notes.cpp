#include "kiv/cli_network/selection_notes.hpp"

#include <cstdio>

namespace kiv::cli_network {

std::string no_daemon_discovered() {
  return "no KIV daemon was discovered (" + kiv::client::no_local_daemon_reason() + ")";
}

void show_warnings(const kiv::client::Client& client) {
  for (const auto& warning : client.warnings()) std::fprintf(stderr, "warning: %s\n", warning.c_str());
}

}  // namespace kiv::cli_network
