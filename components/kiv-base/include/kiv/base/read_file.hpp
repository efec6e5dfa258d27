#pragma once
// Reading a whole file.

#include <filesystem>
#include <string>

#include "kiv/base/result.hpp"

namespace kiv::base {

// The file's bytes, or the errno value of the failing open or read.
Result<std::string, int> read_whole_file(const std::filesystem::path& path);
// The bytes left in an open file, or the errno value of the failing read.
Result<std::string, int> read_all(int fd);

}  // namespace kiv::base
