#pragma once
// The daemon launch's section of the network module's table: `kiv serve`
// and `kiv api-server serve` hand over plain values and wait until the
// daemon has ended. The module runs its own event loop and threads.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kiv/base/result.hpp"
#include "kiv/network/module.hpp"

namespace kiv::network {

// The one listener of `kiv api-server serve`, already chosen by the command.
struct LaunchListener {
  enum class Kind { loopback, remote, unix_socket };
  Kind kind = Kind::loopback;
  std::string host;    // loopback: host text; remote: the IP text
  std::uint16_t port = 0;
  std::string path;    // unix_socket: absolute, raw bytes
};

struct LaunchRequest {
  std::string working_directory;              // raw bytes
  // `kiv serve`: its --listen texts in order (none: the default listener).
  std::vector<std::string> listener_texts;
  // `kiv api-server serve`: its one listener (the texts are then unused).
  std::optional<LaunchListener> listener;
  std::optional<std::string> pairing_store;   // raw bytes, as given
  std::optional<std::string> store_root;      // raw bytes, as given
  std::optional<std::string> descriptor_path; // raw bytes, as given
  bool publish = true;
  std::optional<std::uint64_t> idle_timeout_seconds;
  std::vector<std::string> runner_providers;  // raw bytes, as given
  std::uint8_t verbosity = 0;
};

struct LaunchEntries {
  // Blocks until the daemon has ended: success, or the error text.
  kiv::base::Status<std::string> (*serve)(const LaunchRequest& request);
};

}  // namespace kiv::network
