#include "kiv/cli/root_args.hpp"

#include <utility>
#include <vector>

#include "kiv/cli/commands/trees.hpp"

namespace kiv::cli {

using kiv::base::cli::Arg;
using kiv::base::cli::Command;
using kiv::base::cli::Matches;
using kiv::base::cli::ParseOutcome;

namespace {

// A family listed by its name and one-line help text (the root owns it),
// defined in full only when the command line reaches it.
Command deferred(std::string name, std::string about, Command (*define)(),
                 std::vector<std::string> aliases = {}, bool hidden = false) {
  Command listed(std::move(name));
  listed.about = std::move(about);
  listed.visible_aliases = std::move(aliases);
  listed.hidden = hidden;
  listed.build = [define, about = listed.about, aliases = listed.visible_aliases, hidden] {
    Command command = define();
    command.about = about;
    command.visible_aliases = aliases;
    command.hidden = hidden;
    return command;
  };
  return listed;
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
      "  # Run an installed application plugin (kiv-<NAME> on PATH)\n"
      "  kiv <NAME> --help\n"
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

  root.subcommand(deferred("doctor", "Inspect local automation permissions and environment readiness",
                           commands::doctor_command));
  root.subcommand(deferred("invoke", "Invoke one core computer-use capability and record its run",
                           commands::invoke_command));
  root.subcommand(deferred("api-server", "Run the KIV API server", commands::api_server_command, {}, true));
  root.subcommand(deferred("serve", "Run the KIV daemon in the foreground", commands::serve_command));
  root.subcommand(deferred("devices", "Inspect Devices visible through an KIV daemon", commands::devices_command));
  root.subcommand(
      deferred("runner", "Create and inspect daemon-owned Runners", commands::runner_command, {"runners"}));
  root.subcommand(deferred("run", "Create and inspect Run correlation scopes", commands::run_command));
  root.subcommand(deferred("mcp", "Expose core KIV capabilities through MCP", commands::mcp_command));
  root.subcommand(
      deferred("plugin", "Inspect external kiv-* command plugins visible on PATH", commands::plugin_command));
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
