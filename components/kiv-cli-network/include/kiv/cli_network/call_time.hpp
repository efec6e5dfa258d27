#pragma once
// How long the command line waits for a selected daemon: every connection
// and call of a selection step, and every call after it, ends by then.

#include <chrono>

#include "kiv/connector.hpp"

namespace kiv::cli_network {

inline constexpr std::chrono::seconds kCallTime{30};

// kCallTime from now.
inline kiv::client::Deadline call_deadline() { return std::chrono::steady_clock::now() + kCallTime; }

}  // namespace kiv::cli_network
