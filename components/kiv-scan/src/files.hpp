#pragma once
// Reads of fixture files: only regular files are opened (a FIFO or a
// device never blocks or floods a read), bounded where a limit is stated,
// with the system's error text.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "kiv/base/result.hpp"
#include "kiv/base/unique_fd.hpp"

namespace kiv::scan::detail {

// The largest manifest read (4 MiB, as the coverage document).
inline constexpr std::uint64_t kManifestLimit = 4u << 20;

// `path` opened for reading when it is a regular file (links followed).
// Errors: the operating system's text ("No such file or directory", "Is a
// directory", ...), or "not a regular file: {path}".
kiv::base::Result<kiv::base::UniqueFd, std::string> open_regular(const std::filesystem::path& path);

// The bytes of the regular file `path`, at most `limit` of them, else
// "{path} is larger than the {limit in MiB} MiB limit".
kiv::base::Result<std::vector<std::uint8_t>, std::string> read_limited(const std::filesystem::path& path,
                                                                       std::uint64_t limit);

// What a file that is not regular nor a directory is: "a FIFO", "a
// character device", "a block device", "a socket".
std::string special_file_kind(mode_t mode);

// Any error counts as "no".
bool is_regular_file(const std::filesystem::path& path);
bool is_directory(const std::filesystem::path& path);

// The display form of a path: invalid bytes as U+FFFD.
std::string display(const std::filesystem::path& path);

}  // namespace kiv::scan::detail
