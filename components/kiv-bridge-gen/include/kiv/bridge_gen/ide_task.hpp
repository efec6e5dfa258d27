#pragma once
// The development task behind `kiv --xtask generate-native-bridge`: it
// regenerates, inside the source tree, the glue of the two native bridges and
// one header per bridge for IDE indexing.

#include <filesystem>
#include <string>
#include <vector>

#include "kiv/base/result.hpp"

namespace kiv::bridge_gen {

struct NativeBridgeTarget {
  const char* component;     // kiv_driver_macos
  const char* declarations;  // relative to the working directory
  const char* output;        // relative to the working directory
};

// The two targets, in the order they are generated.
const std::vector<NativeBridgeTarget>& native_bridge_targets();

inline constexpr const char* kIdeHeaderName = "native-bridging-header.h";

// Generates every target in order and returns the written
// `native-bridging-header.h` paths; the first failure ends the task.
kiv::base::Result<std::vector<std::string>, std::string> generate_native_bridge_for_ide(
    const std::filesystem::path& working_directory);

// One target: creates the output directory, reads and parses the declarations,
// writes `<out>/<component>/<component>.h` and `.cpp`, the core support files
// into `<out>` and `<out>/native-bridging-header.h`. Returns the header path.
kiv::base::Result<std::string, std::string> generate_one_native_bridge_for_ide(
    const std::filesystem::path& working_directory, const std::filesystem::path& declarations,
    const std::filesystem::path& output, const std::string& component);

}  // namespace kiv::bridge_gen
