#include "kiv/cli_invoke/parse.hpp"

#include "kiv/cli_invoke/arguments.hpp"

namespace kiv::cli_invoke {
namespace {

using kiv::base::cli::Command;
using kiv::base::cli::OutcomeKind;

// A reader's error in the parser's own report form.
std::string render_reader_error(const Command& definition, const std::string& message) {
  std::string report = "error: " + message + "\n";
  std::string help = kiv::base::cli::render_help(definition, false);
  std::size_t usage = help.find("Usage: ");
  if (usage != std::string::npos) {
    std::size_t end = help.find('\n', usage);
    report += "\n" + help.substr(usage, end == std::string::npos ? std::string::npos : end - usage) + "\n";
  }
  report += "\nFor more information, try '--help'.\n";
  return report;
}

ParseCliOutcome failed(std::string message) { return ParseCliOutcome{ParseCliOutcome::Failed{std::move(message)}}; }

}  // namespace

ParseCliOutcome parse_cli_args(const CommandArguments& arguments, std::string_view id, std::string_view about,
                               TargetPolicy target_policy, const std::vector<std::string>& words) {
  Command definition = with_invoke_context(typed_command(arguments, id, about), target_policy);

  std::vector<std::string> line;
  line.reserve(words.size() + 1);
  line.emplace_back(id);
  line.insert(line.end(), words.begin(), words.end());

  auto matches = kiv::base::cli::parse(definition, line);
  if (!matches) {
    if (matches.error().kind == OutcomeKind::Help) return ParseCliOutcome{ParseCliOutcome::HelpRequested{}};
    return failed(std::move(matches.error().text));
  }

  std::any record;
  if (arguments.from_matches) {
    auto read = arguments.from_matches(*matches);
    if (!read) return failed(render_reader_error(definition, read.error()));
    record = std::move(*read);
  } else if (arguments.decode) {
    auto empty = arguments.decode(ArgumentMap{});
    if (!empty) return failed(render_reader_error(definition, empty.error()));
    record = std::move(*empty);
  }

  ParsedCommandArgs parsed;
  if (arguments.encode) {
    auto encoded = arguments.encode(record);
    if (!encoded) return failed("failed to encode parsed " + std::string(id) + " arguments: " + encoded.error());
    parsed.args = std::move(*encoded);
  }

  if (auto target = matches->value(kTargetArg)) {
    auto parsed_target = ExecutionTarget::parse(*target);
    if (!parsed_target) return failed(std::move(parsed_target.error()));
    parsed.target = std::move(*parsed_target);
  }
  parsed.typed_args = std::make_shared<const std::any>(std::move(record));
  if (auto root = matches->value(kStoreRootArg)) {
    // An empty root would put the store into the current folder.
    if (root->empty()) return failed("--store-root cannot be empty");
    parsed.store_root = std::filesystem::path(*root);
  }
  parsed.dry_run = matches->flag(kDryRunArg);
  parsed.json = matches->flag(kJsonArg);
  parsed.detail = matches->flag(kDetailArg);
  parsed.wide = matches->flag(kWideArg);
  parsed.overlay_enabled = !matches->flag(kNoOverlayArg);
  return ParseCliOutcome{std::move(parsed)};
}

}  // namespace kiv::cli_invoke
