#include "kiv/cli/commands/family_args.hpp"
#include "kiv/cli/commands/trees.hpp"

namespace kiv::cli::commands {

using kiv::base::cli::Arg;
using kiv::base::cli::Command;

namespace {

Arg discovery_endpoint_arg() {
  return Arg::option("endpoint", "endpoint", "URI").about("Override daemon discovery with an explicit endpoint");
}
Arg json_arg() { return Arg::flag("json", "json").about("Render machine-readable JSON"); }

Command pair_command() {
  Command command("pair");
  command.about = "Establish or administer paired Device trust";
  command.long_about =
      "Pairing is a two-machine enrollment flow. The daemon host creates a short, one-time bootstrap "
      "token locally. The client consumes that token once, receives an opaque Device credential, and "
      "saves it in a named local profile.\n"
      "\n"
      "Registration is deliberately local to the daemon host: a remote unauthenticated caller cannot "
      "create pairing tokens. After enrollment, normal KIV commands select the paired Device and reuse "
      "the saved credential automatically.";
  command.after_long_help =
      "Examples:\n"
      "  # On the daemon host: create a one-time bootstrap token\n"
      "  kiv devices pair create-token\n"
      "\n"
      "  # On the client machine: consume the token and save a profile\n"
      "  kiv devices pair --endpoint http://HOST:9847 connect --token-file <FILE> --label \"MacBook\" --profile node1\n"
      "\n"
      "  # Confirm that the paired Device is online\n"
      "  kiv devices list\n"
      "\n"
      "  # Invoke a typed operation through the paired daemon\n"
      "  kiv --device <NAME> invoke display.list";
  command.subcommand_required = true;
  command.arg(Arg::option("endpoint", "endpoint", "URI")
                  .make_global()
                  .about("Daemon endpoint. Create-token defaults to local discovery; connect must name "
                         "the remote http:// endpoint that issued the token"));

  Command create_token("create-token");
  create_token.about = "Create a cryptographically random bootstrap token and display it once";
  create_token.arg(Arg::option("ttl", "ttl", "SECONDS")
                       .checked(kiv::base::cli::u64_value())
                       .about("Optional token lifetime in seconds. Omit for no expiry"));
  command.subcommand(std::move(create_token));

  Command connect("connect");
  connect.about = "Connect to a Device and save its credential as a local profile";
  connect.arg(Arg::option("token", "token", "TOKEN").required_unless("token_file").conflicts("token_file"));
  connect.arg(Arg::option("token_file", "token-file", "PATH")
                  .raw_bytes()
                  .about("Read the pairing token from this file, or from standard input with -"));
  connect.arg(Arg::option("device_id", "device-id", "DEVICE_ID")
                  .about("Stable caller identity. An opaque random ID is generated when omitted"));
  connect.arg(Arg::option("label", "label", "LABEL")
                  .make_required()
                  .about("Human-readable label; never used as identity"));
  connect.arg(Arg::option("profile", "profile", "PROFILE")
                  .about("Local profile name. Defaults to the remote Device name or short ID"));
  connect.arg(Arg::flag("json", "json").about("Render non-secret connection metadata as JSON"));
  command.subcommand(std::move(connect));

  Command enable("enable");
  enable.about = "Enable a paired device";
  enable.arg(Arg::positional("pair_id", "PAIR_ID").make_required());
  command.subcommand(std::move(enable));

  Command disable("disable");
  disable.about = "Disable a paired device without deleting its history";
  disable.arg(Arg::positional("pair_id", "PAIR_ID").make_required());
  command.subcommand(std::move(disable));

  return command;
}

Command trust_command(std::string name, std::string about) {
  Command command(std::move(name));
  command.about = std::move(about);
  command.arg(Arg::positional("device", "DEVICE")
                  .make_required()
                  .about("Stable Device ID or human-facing Device name"));
  return command;
}

Command profile_write_command(std::string name) {
  Command command(std::move(name));
  command.arg(Arg::positional("name", "NAME").make_required());
  command.arg(Arg::option("device_id", "device-id", "DEVICE_ID").make_required());
  command.arg(Arg::option("device_name", "device-name", "DEVICE_NAME").make_required());
  command.arg(Arg::option("endpoint", "endpoint", "ENDPOINT").make_required());
  command.arg(Arg::option("device_credential", "device-credential", "DEVICE_CREDENTIAL")
                  .required_unless("device_credential_file")
                  .conflicts("device_credential_file")
                  .about("Opaque credential saved by `kiv devices pair connect`"));
  command.arg(Arg::option("device_credential_file", "device-credential-file", "PATH")
                  .raw_bytes()
                  .about("Read the Device credential from this file, or from standard input with -"));
  return command;
}

Command profiles_command() {
  Command command("profiles");
  command.about = "Manage configured paired Device profiles (provisional)";
  command.subcommand_required = true;

  Command list("list");
  list.arg(Arg::flag("json", "json"));
  command.subcommand(std::move(list));

  Command get("get");
  get.arg(Arg::positional("name", "NAME").make_required());
  get.arg(Arg::flag("json", "json"));
  command.subcommand(std::move(get));

  command.subcommand(profile_write_command("create"));
  command.subcommand(profile_write_command("update"));

  Command remove("delete");
  remove.arg(Arg::positional("name", "NAME").make_required());
  command.subcommand(std::move(remove));

  return command;
}

}  // namespace

Command devices_command() {
  Command command("devices");
  command.about = "Inspect Devices visible through an KIV daemon";
  command.long_about =
      "Devices are KIV execution targets exposed by a daemon. A local daemon publishes this machine as "
      "a Device; pairing adds another daemon as a remotely selectable Device.\n"
      "\n"
      "`kiv devices list` combines the local daemon with saved paired profiles and reports whether each "
      "target is online. Pairing credentials stay in the local profile store and are reused "
      "automatically by later commands.";
  command.after_long_help =
      "Examples:\n"
      "  # List local and paired Devices\n"
      "  kiv devices list\n"
      "\n"
      "  # Inspect one Device by its stable ID\n"
      "  kiv devices get <DEVICE_ID>\n"
      "\n"
      "  # Learn the two-machine enrollment flow\n"
      "  kiv devices pair --help\n"
      "\n"
      "  # Run the same typed operation on a paired Device\n"
      "  kiv --device <NAME> invoke display.list";
  command.subcommand_required = true;

  Command list("list");
  list.about = "List Devices visible through the selected daemon";
  list.hidden_aliases = {"ls"};
  list.arg(discovery_endpoint_arg()).arg(json_arg());
  command.subcommand(std::move(list));

  Command get("get");
  get.about = "Get one Device by stable ID";
  get.arg(Arg::positional("device_id", "DEVICE_ID").make_required().about("Stable Device ID"));
  get.arg(discovery_endpoint_arg()).arg(json_arg());
  command.subcommand(std::move(get));

  command.subcommand(pair_command());
  command.subcommand(trust_command("unpair", "Remove a paired Device trust relationship"));
  command.subcommand(trust_command("enable", "Enable a paired Device trust relationship"));
  command.subcommand(
      trust_command("disable", "Disable a paired Device trust relationship without deleting its history"));
  command.subcommand(profiles_command());
  return command;
}

namespace devices {

DeviceListArgs DeviceListArgs::from_matches(const kiv::base::cli::Matches& matches) {
  return DeviceListArgs{matches.value("endpoint"), matches.flag("json")};
}

kiv::base::Result<DeviceGetArgs> DeviceGetArgs::from_matches(const kiv::base::cli::Matches& matches) {
  auto device_id = matches.required_value("device_id");
  if (!device_id) return kiv::base::err(device_id.error());
  return DeviceGetArgs{std::move(device_id).value(), matches.value("endpoint"), matches.flag("json")};
}

}  // namespace devices

}  // namespace kiv::cli::commands
