#include "kiv/cli/dispatch.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "kiv/base/diagnostics.hpp"
#include "kiv/base/unique_fd.hpp"
#include "kiv/bridge_gen/ide_task.hpp"
#include "kiv/cli_common/output.hpp"
#include "kiv/cli/commands/device_pairing.hpp"
#include "kiv/cli/commands/device_profiles.hpp"
#include "kiv/cli/commands/devices.hpp"
#include "kiv/cli/commands/doctor.hpp"
#include "kiv/cli/commands/family_args.hpp"
#include "kiv/cli/commands/mcp/mcp.hpp"
#include "kiv/cli/commands/plugin.hpp"
#include "kiv/cli/commands/run.hpp"
#include "kiv/cli/commands/runner.hpp"
#include "kiv/cli/commands/serve.hpp"
#include "kiv/cli/invoke_frontend.hpp"
#include "kiv/cli/root_args.hpp"
#include "kiv/cli/runtime.hpp"

namespace kiv::cli {

using kiv::base::cli::OutcomeKind;

namespace {

constexpr const char* kTarget = "kiv_cli::dispatch";

void write_to(std::FILE* stream, const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

// Help goes to standard output; a failed write (a full device, a closed
// pipe) fails the command.
CommandResult write_help(const std::string& text, std::string_view what = "help") {
  auto written = kiv::cli_common::write_help(text, what);
  if (!written) return kiv::base::err(std::move(written.error()));
  return 0;
}

kiv::base::Result<std::string> current_directory() {
  std::string buffer(4096, '\0');
  while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) {
      return kiv::base::err("failed to resolve current directory: " + kiv::base::os_error_text(errno));
    }
    buffer.resize(buffer.size() * 2);
  }
  buffer.resize(buffer.find('\0'));
  return buffer;
}

CommandResult not_built(const std::string& command_line) {
  return kiv::base::err("`" + command_line + "` is not available yet in this build");
}

// The family and its subcommand words, for the not-yet-built message.
std::string family_line(const char* family, const kiv::base::cli::Matches& matches) {
  std::string line = std::string("kiv ") + family;
  const kiv::base::cli::Matches* level = &matches;
  while (level != nullptr && level->subcommand_name() != nullptr) {
    line += " " + *level->subcommand_name();
    level = level->subcommand_matches();
  }
  return line;
}

CommandResult dispatch(const RootArgs& args, const std::string& working_directory, Runtime& runtime) {
  const RootCommand& command = *args.command;
  const auto& matches = command.matches;
  switch (command.kind) {
    case RootCommandKind::Doctor:
      return commands::doctor::run(commands::doctor::DoctorArgs::from_matches(matches));
    case RootCommandKind::Invoke:
      return run_invoke(commands::invoke::InvokeArgs::from_matches(matches).arguments, args.selection(),
                        working_directory);
    case RootCommandKind::ApiServer:
      return commands::api_server::run(matches, working_directory, args.verbose);
    case RootCommandKind::Serve:
      return commands::serve::run(commands::serve::ServeArgs::from_matches(matches), working_directory, args.verbose);
    case RootCommandKind::Devices: {
      const std::string* sub = matches.subcommand_name();
      const kiv::base::cli::Matches* sub_matches = matches.subcommand_matches();
      if (sub != nullptr && sub_matches != nullptr && *sub == "list") {
        return commands::devices::list(commands::devices::DeviceListArgs::from_matches(*sub_matches), args.selection());
      }
      if (sub != nullptr && sub_matches != nullptr && *sub == "get") {
        auto get_args = commands::devices::DeviceGetArgs::from_matches(*sub_matches);
        if (!get_args) return kiv::base::err(std::move(get_args.error()));
        return commands::devices::get(*get_args, args.selection());
      }
      if (sub != nullptr && sub_matches != nullptr && *sub == "profiles") return commands::devices::profiles(*sub_matches);
      if (sub != nullptr && sub_matches != nullptr && commands::devices::is_pairing_command(*sub)) {
        return commands::devices::pairing_command(*sub, *sub_matches, args.selection());
      }
      return not_built(family_line("devices", matches));
    }
    case RootCommandKind::Runner:
      return commands::runner::run(matches, args.selection());
    case RootCommandKind::Run:
      return commands::run::run(matches, args.selection());
    case RootCommandKind::Mcp: {
      auto mcp_args = commands::mcp::McpArgs::from_matches(matches);
      if (!mcp_args) return kiv::base::err(std::move(mcp_args.error()));
      return commands::mcp::run(*mcp_args, working_directory, runtime);
    }
    case RootCommandKind::Plugin:
      return commands::plugin::list();
    case RootCommandKind::External: {
      const auto& words = command.external;
      if (words.empty()) return kiv::base::err("missing external command word");
      std::vector<std::string> rest(words.begin() + 1, words.end());
      return commands::plugin::execute(words.front(), rest, working_directory, args.selection());
    }
  }
  return kiv::base::err("unhandled command");
}

}  // namespace

// `runtime` serves the commands that spawn work (the daemon, the MCP server).
CommandResult run_os(const std::vector<std::string>& arguments, Runtime& runtime) {
  if (arguments.empty()) return write_help(help_text());

  std::vector<std::string> words;
  words.reserve(arguments.size() + 1);
  words.emplace_back("kiv");
  words.insert(words.end(), arguments.begin(), arguments.end());

  auto parsed = RootArgs::try_parse_from(words);
  if (!parsed) {
    const auto& outcome = parsed.error();
    switch (outcome.kind) {
      case OutcomeKind::Help:
        return write_help(outcome.text);
      case OutcomeKind::Version:
        return write_help(outcome.text, "version");
      case OutcomeKind::MissingSubcommand: {
        // The help text already ends with its line break; add none.
        std::string help = outcome.text;
        while (!help.empty() && help.back() == '\n') help.pop_back();
        write_to(stderr, "error: " + help + "\n");
        return 1;
      }
      case OutcomeKind::UsageError:
        write_to(stderr, outcome.text);
        return 1;
    }
  }
  const RootArgs& args = parsed.value();

  auto working_directory = current_directory();
  if (!working_directory) return kiv::base::err(working_directory.error());

  if (args.xtask) {
    auto headers = kiv::bridge_gen::generate_native_bridge_for_ide(*working_directory);
    if (!headers) return kiv::base::err(headers.error());
    write_to(stdout, "generated native bridge files for IDE indexing\n");
    for (const auto& header : *headers) write_to(stdout, "output: " + header + "\n");
    return 0;
  }

  if (!args.command) return write_help(help_text());
  KIV_DIAG(kiv::base::diag::Level::Debug, kTarget, "dispatching root command");
  return dispatch(args, *working_directory, runtime);
}

}  // namespace kiv::cli
