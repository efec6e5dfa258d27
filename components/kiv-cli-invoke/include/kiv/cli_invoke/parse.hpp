#pragma once
// Parsing of the words that follow `kiv invoke <command id>`.

#include <any>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kiv/cli_invoke/model.hpp"

namespace kiv::cli_invoke {

struct ParsedCommandArgs {
  std::optional<ExecutionTarget> target;
  // As written; not resolved against the working directory.
  std::optional<std::filesystem::path> store_root;
  std::shared_ptr<const std::any> typed_args;
  ArgumentMap args;
  bool dry_run = false;
  bool json = false;
  bool detail = false;
  bool wide = false;
  bool overlay_enabled = true;
};

struct ParseCliOutcome {
  struct HelpRequested {};
  struct Failed { std::string message; };
  std::variant<HelpRequested, Failed, ParsedCommandArgs> value;
};

ParseCliOutcome parse_cli_args(const CommandArguments& arguments, std::string_view id, std::string_view about,
                               TargetPolicy target_policy, const std::vector<std::string>& words);

}  // namespace kiv::cli_invoke
