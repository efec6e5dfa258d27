#pragma once
// Identifiers made from the system's secure random source.

#include <cstddef>
#include <string>

#include "kiv/base/result.hpp"

namespace kiv::daemon {

// `bytes` random bytes as lower-case hexadecimal, or "failed to generate
// resource ID: {system error}".
kiv::base::Result<std::string, std::string> random_hex_id(std::size_t bytes);

}  // namespace kiv::daemon
