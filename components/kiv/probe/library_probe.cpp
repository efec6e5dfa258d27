// kiv-library-probe SUBCOMMAND ...: runs one operation of the client
// library and prints its result (exit 0), or "error: " and the failure's
// text on standard error (exit 1). Test-only; prints no credential.
#include <cstdio>
#include <string>
#include <vector>

#include "kiv/grpc_connector.hpp"
#include "library_commands.hpp"

int main(int argc, char** argv) {
  using kiv::base::cli::Command;
  Command root("kiv-library-probe");
  root.subcommand_required = true;
  root = kiv::probe::offline_commands(std::move(root));
  root = kiv::probe::daemon_commands(std::move(root));
  std::vector<std::string> words(argv, argv + argc);
  auto matches = kiv::base::cli::parse(root, words);
  if (!matches) {
    const auto& outcome = matches.error();
    bool ok = outcome.kind == kiv::base::cli::OutcomeKind::Help || outcome.kind == kiv::base::cli::OutcomeKind::Version;
    std::fputs(outcome.text.c_str(), ok ? stdout : stderr);
    return ok ? 0 : 2;
  }
  const std::string& name = *matches->subcommand_name();
  auto outcome = kiv::probe::run_offline(name, *matches->subcommand_matches());
  if (!outcome) outcome = kiv::probe::run_daemon(name, *matches->subcommand_matches(), kiv::client::grpc_connector());
  if (!outcome) {
    std::fprintf(stderr, "error: unknown operation %s\n", name.c_str());
    return 2;
  }
  if (!*outcome) {
    std::fprintf(stderr, "error: %s\n", outcome->error().c_str());
    return 1;
  }
  std::fwrite(outcome->value().data(), 1, outcome->value().size(), stdout);
  return 0;
}
