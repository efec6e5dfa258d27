#include "kiv/cli/verbosity.hpp"

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "kiv/base/diagnostics.hpp"
#include "kiv/base/quote.hpp"
#include "kiv/cli_common/output.hpp"

namespace kiv::cli {

namespace {

unsigned verbose_count(std::string_view argument) {
  if (argument.empty() || !kiv::base::is_valid_utf8(argument)) return 0;
  if (argument == "--verbose") return 1;
  if (argument.substr(0, 2) == "--" || argument.front() != '-') return 0;
  std::string_view rest = argument.substr(1);
  return rest.find_first_not_of('v') == std::string_view::npos ? static_cast<unsigned>(rest.size()) : 0;
}

}  // namespace

std::uint8_t verbosity(const std::vector<std::string>& arguments) {
  unsigned total = 0;
  for (const auto& argument : arguments) {
    total += verbose_count(argument);
    if (total >= 255) return 255;
  }
  return static_cast<std::uint8_t>(total);
}

std::optional<std::string> diagnostics_level_name(std::uint8_t level) {
  if (level == 0) return std::nullopt;
  if (level == 1) return "info";
  if (level == 2) return "debug";
  return "trace";
}

std::optional<std::string> diagnostics_filter(std::uint8_t level) {
  auto name = diagnostics_level_name(level);
  if (!name) return std::nullopt;
  return "off,kiv_cli=" + *name;
}

void init_diagnostics(std::uint8_t level) {
  auto filter = diagnostics_filter(level);
  if (!filter) return;
  kiv::base::diag::install(*filter, kiv::base::diag::stderr_options());
}

int exit_status(const CommandResult& result) {
  if (result.ok()) return result.value();
  // An error may quote a peer's answer or a record: no raw control passes.
  std::string line = "error: " + kiv::cli_common::terminal_safe_lines(result.error()) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  return 1;
}

}  // namespace kiv::cli
