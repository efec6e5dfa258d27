#pragma once
// Secrets read from a file or standard input instead of a command-line word
// (words are visible in the process list and stay in shell history).

#include <cstddef>
#include <string>
#include <string_view>

#include "kiv/base/result.hpp"

namespace kiv::cli {

inline constexpr std::size_t kMaxSecretFileBytes = 65536;

// The content of `path` ("-" reads standard input) with one trailing LF or
// CR LF removed. More than kMaxSecretFileBytes or a read failure gives
// "failed to read {kind} file {path or standard input}: {reason}"; the
// content never appears in the error.
kiv::base::Result<std::string, std::string> read_secret_file(std::string_view kind, const std::string& path);

}  // namespace kiv::cli
