#include "kiv/cli_network/plugin/selected_context.hpp"

#include "kiv/cli_network/call_time.hpp"
#include "kiv/cli_network/plugin/implicit_run_ended.hpp"
#include "kiv/cli_network/plugin/run_keeper.hpp"
#include "kiv/cli_network/selection_notes.hpp"
#include "kiv/error.hpp"
#include "kiv/run_client.hpp"
#include "kiv/runs.hpp"

namespace kiv::cli_network::plugin {

using kiv::base::err;

namespace {

// The name of a phase a Run ends in; none for a Run that runs.
const char* ended_phase(int phase) {
  switch (phase) {
    case 3: return "succeeded";  // kiv.api.daemon.v1.RUN_PHASE_SUCCEEDED
    case 4: return "failed";
    case 5: return "canceled";
    default: return nullptr;
  }
}

}  // namespace

kiv::base::Result<ResolvedExecutionContext, std::string> resolve_selected_context(
    const kiv::client::ConnectorPtr& connector, const kiv::context::KivContext& base,
    const kiv::selection::RootSelection& selection) {
  kiv::context::KivContext request = base;
  request.device_id = selection.device_id;
  request.device_name = selection.device;
  request.run_id = selection.run;

  auto client = kiv::client::Client::from_context(connector, request, call_deadline());
  if (!client) return err(client.error().to_string());
  show_warnings(client.value());
  kiv::context::KivContext working = client->context().value_or(request);

  kiv::client::RunOptions options;
  options.run = kiv::client::RunTarget::fresh();
  if (selection.run) {
    // The selection's prefix was looked for already: the context holds its whole ID.
    auto run = kiv::resource::RunSelector::parse(working.run_id.value_or(*selection.run));
    if (!run) return err(run.error().to_string());
    options.run = kiv::client::RunTarget::existing(run->prefix);
  }
  if (working.device_id) {
    options.device = {kiv::resource::normalize_prefix(*working.device_id), working.device_name};
  } else if (working.device_name) {
    options.device = kiv::resource::DeviceSelector::by_name(*working.device_name);
  }

  // A Run made for this command alone ends with the command, even when
  // its process dies before it can stop the Run.
  if (!selection.run) options.lease = kImplicitRunLease;
  auto placed = client->run(options);
  if (!placed) return err(placed.error().to_string());
  working.device_id.reset();
  working.device_name.reset();
  if (placed->device) {
    working.device_id = placed->device->id.str();
    if (!placed->device->name.empty()) working.device_name = placed->device->name;
  }
  working.run_id = placed->run.id.str();

  ResolvedExecutionContext resolved{std::move(working), std::nullopt};
  if (!selection.run) {
    resolved.implicit_run_id = resolved.context.run_id;
    // Not kept, the Run ends (failed) once its lease passes.
    if (auto kept = keep_implicit_run(placed->client.grpc_client(), *resolved.implicit_run_id); !kept) {
      return err(std::move(kept).error());
    }
  }
  return resolved;
}

kiv::base::Status<std::string> finish(const kiv::client::ConnectorPtr& connector,
                                      const ResolvedExecutionContext& resolved, bool succeeded) {
  if (!resolved.implicit_run_id) return kiv::base::Ok{};
  const auto unrenewed = let_go_implicit_run(*resolved.implicit_run_id);
  auto client = kiv::client::Client::from_context(connector, resolved.context, call_deadline());
  if (!client) return err(client.error().to_string());
  auto selector = kiv::resource::RunSelector::parse(*resolved.implicit_run_id);
  if (!selector) return err(selector.error().to_string());
  auto stopped = client->runs().stop(selector.value(),
                                     succeeded ? kiv::runs::StopOutcome::Succeeded : kiv::runs::StopOutcome::Failed);
  if (stopped) return kiv::base::Ok{};
  // A Run that ended with another outcome is refused as an invalid
  // argument: its lease passed while this process was stopped, or its
  // owner stopped it.
  const auto& refusal = stopped.error().client_error();
  if (!refusal || refusal->category() != kiv::error::ClientErrorCategory::InvalidArgument)
    return err("failed to stop the implicit Run: " + stopped.error().to_string());
  if (auto run = client->runs().get(selector.value()); run && ended_phase(run->phase))
    return err(implicit_run_ended(*resolved.implicit_run_id, ended_phase(run->phase), run->completed_at,
                                  kImplicitRunLease, unrenewed));
  return err("failed to stop the implicit Run: " + stopped.error().to_string());
}

}  // namespace kiv::cli_network::plugin
