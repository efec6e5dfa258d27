#include "kiv/cli_network/selection_notes.hpp"

#include <cstdio>

#include "kiv/cli_common/output.hpp"

namespace kiv::cli_network {

std::string no_daemon_discovered() {
  return "no KIV daemon was discovered (" + kiv::client::no_local_daemon_reason() + ")";
}

void show_warnings(const kiv::client::Client& client) {
  // A warning quotes the answers of daemons, paired ones included.
  for (const auto& warning : client.warnings()) {
    std::fprintf(stderr, "warning: %s\n", kiv::cli_common::terminal_safe_lines(warning).c_str());
  }
}

}  // namespace kiv::cli_network
