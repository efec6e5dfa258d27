#pragma once
// Argument records of the scan.* commands.

#include <filesystem>
#include <optional>
#include <string>

namespace kiv::cli_invoke {

struct ScanFrameArgs {
  std::filesystem::path fixture_dir{};
  std::optional<std::string> label{};
  bool operator==(const ScanFrameArgs&) const = default;
};

struct ScanCoverageArgs {
  std::filesystem::path fixture_dir{};
  bool operator==(const ScanCoverageArgs&) const = default;
};

}  // namespace kiv::cli_invoke
