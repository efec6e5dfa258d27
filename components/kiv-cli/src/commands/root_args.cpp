#include "kiv/cli/root_args.hpp"

#include <utility>

#include "kiv/cli/commands/trees.hpp"

namespace kiv::cli {

using kiv::base::cli::Arg;
using kiv::base::cli::Command;
using kiv::base::cli::Matches;
using kiv::base::cli::ParseOutcome;

namespace {

// The root owns each family's one-line help text.
Command with_about(Command command, std::string about) {
  command.about = std::move(about);
  return command;
}

struct CommandWord {
  const char* name;
  RootCommandKind kind;
};

constexpr CommandWord kCommandWords[] = {
    {"doctor", RootCommandKind::Doctor},   {"invoke", RootCommandKind::Invoke},
    {"api-server", RootCommandKind::ApiServer}, {"serve", RootCommandKind::Serve},
    {"devices", RootCommandKind::Devices}, {"runner", RootCommandKind::Runner},
    {"run", RootCommandKind::Run},         {"mcp", RootCommandKind::Mcp},
    {"plugin", RootCommandKind::Plugin},
};

}  // namespace

Command root_command() {
  Command root("kiv");
  root.version = kVersion;
  root.about = "Invoke and inspect core computer-use capabilities";
  root.long_about =
      "KIV turns computer-use operations into command-like, inspectable, and recorded runs.\n"
      "\n"
      "The root CLI owns core invoke, doctor, API-server, Device/Run/Runner control, and MCP frontends. "
      "Installed kiv-* executables extend it with application-owned commands.";
  root.after_long_help =
      "Examples:\n"
      "  # Inspect available core invoke commands\n"
      "  kiv invoke --help\n"
      "\n"
      "  # Diagnose local automation readiness\n"
      "  kiv doctor\n"
      "\n"
      "  # Run an installed application plugin\n"
      "  kiv pinwheel --help\n"
      "\n"
      "Use `kiv plugin list` to inspect external commands visible on PATH.";
  root.allow_external_subcommands = true;

  root.arg(Arg::counter("verbose", 'v', "verbose")
               .make_global()
               .about("Increase connection and RPC diagnostics. Repeat for more detail"));
  root.arg(Arg::option("xtask", "xtask", "XTASK")
               .one_of({"generate-native-bridge"})
               .hide()
               .about("Run a hidden repository development task"));
  root.arg(Arg::option("device", "device", "NAME")
               .about("Select a Device by its human-facing name for this invocation"));
  root.arg(Arg::option("device_id", "device-id", "ID")
               .about("Select a Device by its stable ID for this invocation"));
  root.arg(Arg::option("run", "run", "ID").about("Append this invocation to an existing Run"));

  root.subcommand(with_about(commands::doctor_command(),
                             "Inspect local automation permissions and environment readiness"));
  root.subcommand(with_about(commands::invoke_command(),
                             "Invoke one core computer-use capability and record its run"));
  Command api_server = with_about(commands::api_server_command(), "Run the KIV API server");
  api_server.hidden = true;
  root.subcommand(std::move(api_server));
  root.subcommand(with_about(commands::serve_command(), "Run the KIV daemon in the foreground"));
  root.subcommand(with_about(commands::devices_command(), "Inspect Devices visible through an KIV daemon"));
  Command runner = with_about(commands::runner_command(), "Create and inspect daemon-owned Runners");
  runner.visible_aliases = {"runners"};
  root.subcommand(std::move(runner));
  root.subcommand(with_about(commands::run_command(), "Create and inspect Run correlation scopes"));
  root.subcommand(with_about(commands::mcp_command(), "Expose core KIV capabilities through MCP"));
  root.subcommand(
      with_about(commands::plugin_command(), "Inspect external kiv-* command plugins visible on PATH"));
  return root;
}

std::string help_text() { return kiv::base::cli::render_help(root_command(), true); }

kiv::base::Result<RootArgs, ParseOutcome> RootArgs::try_parse_from(const std::vector<std::string>& words) {
  auto parsed = kiv::base::cli::parse(root_command(), words);
  if (!parsed) return kiv::base::err(std::move(parsed).error());
  const Matches& matches = parsed.value();

  RootArgs args;
  args.verbose = matches.count("verbose");
  if (matches.value("xtask")) args.xtask = Xtask::GenerateNativeBridge;
  args.device = matches.value("device");
  args.device_id = matches.value("device_id");
  args.run = matches.value("run");

  if (const auto& external = matches.external()) {
    args.command = RootCommand{RootCommandKind::External, Matches{}, *external};
  } else if (const std::string* name = matches.subcommand_name()) {
    for (const auto& word : kCommandWords) {
      if (*name == word.name) {
        args.command = RootCommand{word.kind, *matches.subcommand_matches(), {}};
        break;
      }
    }
  }
  return args;
}

}  // namespace kiv::cli
