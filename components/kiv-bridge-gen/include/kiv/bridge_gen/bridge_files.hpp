#pragma once
// Reads a declarations file and writes a bridge's generated files.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "kiv/base/result.hpp"
#include "kiv/bridge_gen/declarations.hpp"

namespace kiv::bridge_gen {

// Reads and parses `path`. Errors name the file (and the line for parse errors).
kiv::base::Result<Module, std::string> read_declarations(const std::filesystem::path& path);

// Writes `<out>/<component>/<component>.h` and `<out>/<component>/<component>.cpp`
// (creating `<out>/<component>` when missing) and, with `with_core`, the core
// support files `<out>/kiv_bridge_core.h` and `.c`. Returns the written paths;
// an error names the file that could not be written.
kiv::base::Result<std::vector<std::filesystem::path>, std::string> write_bridge_files(
    const Module& module, const std::filesystem::path& out, std::string_view component,
    std::string_view declarations_name, bool with_core);

// Writes only the core support files into `out`.
kiv::base::Result<std::vector<std::filesystem::path>, std::string> write_core_files(const std::filesystem::path& out);

// Writes `text` to `path`, replacing it. The error carries the system's text.
kiv::base::Status<std::string> write_text_file(const std::filesystem::path& path, std::string_view text);

}  // namespace kiv::bridge_gen
