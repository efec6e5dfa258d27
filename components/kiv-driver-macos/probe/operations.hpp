#pragma once
// The generated JSON call table over the driver's native bridge.

#include <vector>

#include "bridge_json_fields.hpp"

namespace kiv::driver_macos::bridge_json {

const std::vector<kiv::bridge_json::Operation>& operations();

}  // namespace kiv::driver_macos::bridge_json
