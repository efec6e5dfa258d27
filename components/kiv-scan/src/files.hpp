#pragma once
// Whole-file reads that keep the system's error text, and file-type checks
// that follow links.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "kiv/base/result.hpp"

namespace kiv::scan::detail {

// The file's bytes, or the operating system's text for the failure
// ("No such file or directory", "Is a directory", ...).
kiv::base::Result<std::vector<std::uint8_t>, std::string> read_whole_file(const std::filesystem::path& path);

// Any error counts as "no".
bool is_regular_file(const std::filesystem::path& path);
bool is_directory(const std::filesystem::path& path);

// The display form of a path: invalid bytes as U+FFFD.
std::string display(const std::filesystem::path& path);

}  // namespace kiv::scan::detail
