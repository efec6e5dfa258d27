#pragma once
// The API clients' section of the network module's table.

#include "kiv/network/module.hpp"

namespace kiv::network {

struct ClientEntries {};

}  // namespace kiv::network
