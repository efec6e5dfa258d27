// `kiv runner`: the daemon steps run in the network module; this side prints.
#include "kiv/base/parse_int.hpp"
#include "kiv/cli/commands/family_section.hpp"
#include "kiv/cli/commands/runner.hpp"
#include "kiv/cli/commands/selection.hpp"

namespace kiv::cli::commands::runner {

namespace {

using kiv::base::err;

int lifecycle_number(const std::string& lifecycle) {
  if (lifecycle == "ephemeral") return 1;
  if (lifecycle == "unless-idle") return 2;
  return 3;
}

// An option the parser has already checked as an unsigned 64-bit count.
kiv::base::Result<std::optional<std::uint64_t>, std::string> seconds(const kiv::base::cli::Matches& args,
                                                                     const std::string& id) {
  auto text = args.value(id);
  if (!text) return std::optional<std::uint64_t>();
  auto value = kiv::base::parse_u64(*text);
  if (!value) return err(std::move(value).error());
  return std::optional<std::uint64_t>(value.value());
}

CommandResult printed(kiv::base::Result<kiv::network::RunnerRecord, std::string> runner, bool json) {
  if (!runner) return err(std::move(runner).error());
  return print_runner(runner.value(), json);
}

}  // namespace

CommandResult run(const kiv::base::cli::Matches& matches, const RootSelection& root) {
  const std::string* sub = matches.subcommand_name();
  const kiv::base::cli::Matches* args = matches.subcommand_matches();
  if (sub == nullptr || args == nullptr) return err(std::string("missing runner subcommand"));
  const auto selection = selection::flags_of(root);
  const auto endpoint = args->value("endpoint");
  const bool json = args->flag("json");

  auto entries = family::family_entries();
  if (!entries) return err(std::move(entries).error());
  const kiv::network::FamilyEntries& section = *entries.value();

  if (*sub == "create") {
    auto runner_class = args->required_value("runner_class");
    if (!runner_class) return err(std::move(runner_class).error());
    auto idle = seconds(*args, "idle_timeout");
    if (!idle) return err(std::move(idle).error());
    const int lifecycle = lifecycle_number(args->value("lifecycle").value_or("unless-shutdown"));
    return printed(section.runner_create(selection, endpoint, runner_class.value(), lifecycle, idle.value()), json);
  }
  if (*sub == "list") {
    auto runners = section.runner_list(selection, endpoint);
    if (!runners) return err(std::move(runners).error());
    return family::print_text(runners_text(runners->value_or(std::vector<kiv::network::RunnerRecord>()), json));
  }
  if (*sub == "classes") {
    auto classes = section.runner_classes(selection, endpoint);
    if (!classes) return err(std::move(classes).error());
    return family::print_text(
        runner_classes_text(classes->value_or(std::vector<kiv::network::RunnerClassRecord>()), json));
  }
  auto runner_id = args->required_value("runner_id");
  if (!runner_id) return err(std::move(runner_id).error());
  if (*sub == "get") return printed(section.runner_get(selection, endpoint, runner_id.value()), json);
  if (*sub == "stop") {
    auto timeout = seconds(*args, "timeout");
    if (!timeout) return err(std::move(timeout).error());
    return printed(section.runner_stop(selection, endpoint, runner_id.value(), timeout.value(), args->flag("force")),
                   json);
  }
  return err("unknown runner subcommand " + *sub);
}

}  // namespace kiv::cli::commands::runner
