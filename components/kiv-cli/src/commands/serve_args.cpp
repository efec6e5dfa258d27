#include "kiv/cli/commands/trees.hpp"

namespace kiv::cli::commands {

using kiv::base::cli::Arg;
using kiv::base::cli::Command;

Command serve_command() {
  Command command("serve");
  command.about = "Run the KIV daemon in the foreground";
  command.arg(Arg::option("listeners", "listen", "URI")
                  .repeated()
                  .about("Listener URI. May be repeated with unix:// or http://IP:PORT"));
  command.arg(Arg::option("pairing_store", "pairing-store", "PATH")
                  .raw_bytes()
                  .about("Durable short-token and Device-bearer authentication store"));
  command.arg(Arg::option("store_root", "store-root", "PATH")
                  .raw_bytes()
                  .about("Root directory used for daemon control state and recorded runs"));
  command.arg(Arg::option("discovery_file", "discovery-file", "PATH")
                  .raw_bytes()
                  .conflicts("no_discovery")
                  .about("Publish daemon discovery metadata at this path"));
  command.arg(Arg::flag("no_discovery", "no-discovery")
                  .about("Do not publish this foreground daemon for implicit client discovery"));
  command.arg(Arg::option("daemon_idle_timeout", "daemon-idle-timeout", "SECONDS")
                  .checked(kiv::base::cli::u64_value(1))
                  .about("Stop the daemon after this many seconds without live Runners"));
  command.arg(Arg::option("runner_providers", "runner-provider", "PATH")
                  .raw_bytes()
                  .repeated()
                  .about("Load an operator-trusted custom Runner provider manifest. May be repeated"));
  return command;
}

}  // namespace kiv::cli::commands
