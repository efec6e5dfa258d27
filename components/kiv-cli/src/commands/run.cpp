// `kiv run`: the daemon steps run in the network module; this side checks
// what needs no daemon and prints.
#include "kiv/cli/commands/family_section.hpp"
#include "kiv/cli/commands/run.hpp"
#include "kiv/cli/commands/selection.hpp"

namespace kiv::cli::commands::run {

namespace {

using kiv::base::err;

int outcome_number(const std::string& outcome) {
  if (outcome == "succeeded") return 1;
  if (outcome == "failed") return 2;
  return 3;
}

CommandResult printed(kiv::base::Result<kiv::network::RunRecord, std::string> run, bool json) {
  if (!run) return err(std::move(run).error());
  return print_run(run.value(), json);
}

}  // namespace

CommandResult run(const kiv::base::cli::Matches& matches, const RootSelection& root) {
  const std::string* sub = matches.subcommand_name();
  const kiv::base::cli::Matches* args = matches.subcommand_matches();
  if (sub == nullptr || args == nullptr) return err(std::string("missing run subcommand"));
  const auto selection = selection::flags_of(root);
  const auto endpoint = args->value("endpoint");
  const bool json = args->flag("json");
  if (*sub == "create" && root.run) return err(std::string("root --run cannot be combined with `kiv run create`"));

  auto entries = family::family_entries();
  if (!entries) return err(std::move(entries).error());
  const kiv::network::FamilyEntries& section = *entries.value();

  if (*sub == "create") return printed(section.run_create(selection, endpoint, args->values("device_ids")), json);
  if (*sub == "list") {
    auto runs = section.run_list(selection, endpoint);
    if (!runs) return err(std::move(runs).error());
    return family::print_text(runs_text(runs->value_or(std::vector<kiv::network::RunRecord>()), json));
  }
  auto run_id = args->required_value("run_id");
  if (!run_id) return err(std::move(run_id).error());
  if (*sub == "get") return printed(section.run_get(selection, endpoint, run_id.value()), json);
  if (*sub == "stop") {
    const int outcome = outcome_number(args->value("outcome").value_or("canceled"));
    return printed(section.run_stop(selection, endpoint, run_id.value(), outcome), json);
  }
  return err("unknown run subcommand " + *sub);
}

}  // namespace kiv::cli::commands::run
