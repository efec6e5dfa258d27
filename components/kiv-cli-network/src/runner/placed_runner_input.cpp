#include "placed_runner.hpp"

namespace kiv::cli_network::runner {}  // namespace kiv::cli_network::runner
