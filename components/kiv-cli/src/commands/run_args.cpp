#include "kiv/cli/commands/trees.hpp"

namespace kiv::cli::commands {

using kiv::base::cli::Arg;
using kiv::base::cli::Command;

namespace {

Arg endpoint_arg() { return Arg::option("endpoint", "endpoint", "ENDPOINT"); }
Arg json_arg() { return Arg::flag("json", "json"); }

}  // namespace

Command run_command() {
  Command command("run");
  command.about = "Create and inspect Run correlation scopes";
  command.subcommand_required = true;

  Command create("create");
  create.about = "Create an explicit Run correlation and control scope";
  create.arg(Arg::option("device_ids", "device-id", "DEVICE_IDS")
                 .repeated()
                 .about("Place the Run on this Device ID; repeat to select several Devices"));
  create.arg(endpoint_arg()).arg(json_arg());
  command.subcommand(std::move(create));

  Command list("list");
  list.about = "List Runs visible to the current caller";
  list.visible_aliases = {"ls"};
  list.arg(endpoint_arg()).arg(json_arg());
  command.subcommand(std::move(list));

  Command get("get");
  get.about = "Get one Run";
  get.arg(Arg::positional("run_id", "RUN_ID").make_required());
  get.arg(endpoint_arg()).arg(json_arg());
  command.subcommand(std::move(get));

  Command stop("stop");
  stop.about = "Finish a Run and release its daemon-internal Runner attachments";
  stop.arg(Arg::positional("run_id", "RUN_ID").make_required());
  stop.arg(Arg::option("outcome", "outcome", "OUTCOME")
               .default_to("canceled")
               .one_of({"succeeded", "failed", "canceled"}));
  stop.arg(endpoint_arg()).arg(json_arg());
  command.subcommand(std::move(stop));

  return command;
}

}  // namespace kiv::cli::commands
