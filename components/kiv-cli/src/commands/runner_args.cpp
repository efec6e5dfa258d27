#include "kiv/cli/commands/trees.hpp"

namespace kiv::cli::commands {

using kiv::base::cli::Arg;
using kiv::base::cli::Command;

namespace {

Arg endpoint_arg() { return Arg::option("endpoint", "endpoint", "ENDPOINT"); }
Arg json_arg() { return Arg::flag("json", "json"); }

Command list_like(std::string name, std::string about) {
  Command command(std::move(name));
  command.about = std::move(about);
  command.arg(endpoint_arg()).arg(json_arg());
  return command;
}

}  // namespace

Command runner_command() {
  Command command("runner");
  command.about = "Create and inspect daemon-owned Runners";
  command.subcommand_required = true;

  Command create("create");
  create.about = "Create a daemon-owned Runner from a trusted RunnerClass";
  create.arg(Arg::option("runner_class", "class", "RUNNER_CLASS").make_required());
  create.arg(Arg::option("lifecycle", "lifecycle", "LIFECYCLE")
                 .default_to("unless-shutdown")
                 .one_of({"ephemeral", "unless-idle", "unless-shutdown"}));
  create.arg(Arg::option("idle_timeout", "idle-timeout", "SECONDS")
                 .checked(kiv::base::cli::u64_value())
                 .about("Idle seconds after which an unless-idle Runner is stopped"));
  create.arg(endpoint_arg()).arg(json_arg());
  command.subcommand(std::move(create));

  Command list = list_like("list", "List daemon-owned Runners");
  list.visible_aliases = {"ls"};
  command.subcommand(std::move(list));

  command.subcommand(list_like("classes", "List trusted RunnerClasses registered by the selected Device"));

  Command get("get");
  get.about = "Get one Runner";
  get.arg(Arg::positional("runner_id", "RUNNER_ID").make_required());
  get.arg(endpoint_arg()).arg(json_arg());
  command.subcommand(std::move(get));

  Command stop("stop");
  stop.about = "Stop and reap one Runner process";
  stop.visible_aliases = {"delete"};
  stop.arg(Arg::positional("runner_id", "RUNNER_ID").make_required());
  stop.arg(Arg::option("timeout", "timeout", "SECONDS")
               .checked(kiv::base::cli::u64_value())
               .conflicts("force")
               .about("Maximum seconds to wait before terminating a daemon-owned executable. Without "
                      "this option, graceful draining has no deadline"));
  stop.arg(Arg::flag("force", "force")
               .about("Immediately terminate a daemon-owned executable. Remote endpoints are only "
                      "detached and are never terminated by KIV"));
  stop.arg(endpoint_arg()).arg(json_arg());
  command.subcommand(std::move(stop));

  return command;
}

}  // namespace kiv::cli::commands
