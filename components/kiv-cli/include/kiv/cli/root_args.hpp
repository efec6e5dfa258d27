#pragma once
// The root command line of kiv.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kiv/base/cli.hpp"
#include "kiv/base/result.hpp"

namespace kiv::cli {

inline constexpr const char* kVersion = "0.0.16";

// The root flags that select where a command runs.
struct RootSelection {
  std::optional<std::string> device;
  std::optional<std::string> device_id;
  std::optional<std::string> run;

  bool empty() const { return !device && !device_id && !run; }
};

enum class Xtask { GenerateNativeBridge };

enum class RootCommandKind {
  Doctor,
  Invoke,
  ApiServer,
  Serve,
  Devices,
  Runner,
  Run,
  Mcp,
  Plugin,
  External,
};

struct RootCommand {
  RootCommandKind kind;
  // The command's own matches (not for external commands).
  kiv::base::cli::Matches matches;
  // External commands: the word first, then every later word, raw.
  std::vector<std::string> external;
};

struct RootArgs {
  std::uint8_t verbose = 0;
  std::optional<Xtask> xtask;
  std::optional<std::string> device;
  std::optional<std::string> device_id;
  std::optional<std::string> run;
  std::optional<RootCommand> command;

  RootSelection selection() const { return {device, device_id, run}; }

  // Parses ["kiv", arguments...].
  static kiv::base::Result<RootArgs, kiv::base::cli::ParseOutcome> try_parse_from(
      const std::vector<std::string>& words);
};

// The root command as declared, with every command family below it.
kiv::base::cli::Command root_command();

// The root long help: exactly what `kiv --help` shows.
std::string help_text();

}  // namespace kiv::cli
