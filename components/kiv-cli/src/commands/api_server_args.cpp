#include "kiv/cli/commands/trees.hpp"

namespace kiv::cli::commands {

using kiv::base::cli::Arg;
using kiv::base::cli::Command;

namespace {

Command api_server_serve_command() {
  Command command("serve");
  command.about = "Serve the KIV API until interrupted";
  command.after_help =
      "Examples:\n"
      "  # Serve on the default loopback address\n"
      "  kiv api-server serve\n"
      "\n"
      "  # Use a local Unix domain socket\n"
      "  kiv api-server serve --unix-socket .kiv/kiv.sock\n"
      "\n"
      "  # Expose a bearer-authenticated network listener\n"
      "  kiv api-server serve --remote-listen 0.0.0.0 --port 9847 --pairing-store .kiv/pairings.json";
  // Conflicts count explicit values only, so the defaults of --host and
  // --port never clash with --unix-socket.
  command.arg(Arg::option("unix_socket", "unix-socket", "PATH")
                  .raw_bytes()
                  .conflicts("host")
                  .conflicts("port")
                  .about("Serve through this local Unix domain socket instead of loopback TCP"));
  command.arg(Arg::option("host", "host", "HOST")
                  .default_to("127.0.0.1")
                  .about("Host interface on which the API server listens"));
  command.arg(Arg::option("port", "port", "PORT")
                  .default_to("9847")
                  .checked(kiv::base::cli::u16_value())
                  .about("TCP port on which the API server listens"));
  command.arg(Arg::option("remote_listen", "remote-listen", "IP")
                  .about("IP interface for the bearer-authenticated network listener"));
  command.arg(Arg::option("pairing_store", "pairing-store", "PATH")
                  .raw_bytes()
                  .requires_arg("remote_listen")
                  .about("Durable paired-device authentication store"));
  command.arg(Arg::option("store_root", "store-root", "PATH")
                  .raw_bytes()
                  .about("Root directory used for recorded run data"));
  command.arg(Arg::option("discovery_file", "discovery-file", "PATH")
                  .raw_bytes()
                  .conflicts("no_discovery")
                  .about("Publish daemon discovery metadata at this path"));
  command.arg(Arg::flag("no_discovery", "no-discovery")
                  .about("Do not publish this foreground server for implicit client discovery"));
  command.arg(Arg::option("daemon_idle_timeout", "daemon-idle-timeout", "SECONDS")
                  .checked(kiv::base::cli::u64_value(1))
                  .about("Stop the daemon after this many seconds with no live Runners"));
  command.arg(Arg::option("runner_providers", "runner-provider", "PATH")
                  .raw_bytes()
                  .repeated()
                  .about("Load an operator-trusted custom Runner provider manifest. May be repeated"));
  return command;
}

}  // namespace

Command api_server_command() {
  Command command("api-server");
  command.about = "Run the KIV API server";
  command.subcommand_required = true;
  command.subcommand(api_server_serve_command());
  return command;
}

}  // namespace kiv::cli::commands
