// kiv run: create, list, get and stop on the selected daemon.
#include "kiv/cli_network/family/family.hpp"
#include "kiv/devices.hpp"
#include "kiv/runs.hpp"
#include "records.hpp"
#include "selected.hpp"

namespace kiv::cli_network::family {

namespace {

using kiv::base::err;
using kiv::network::RunRecord;

kiv::runs::StopOutcome stop_outcome(int outcome) {
  switch (outcome) {
    case 1: return kiv::runs::StopOutcome::Succeeded;
    case 2: return kiv::runs::StopOutcome::Failed;
    default: return kiv::runs::StopOutcome::Canceled;
  }
}

// The one Run the prefix names, checked against the selection.
kiv::base::Result<kiv::runs::Run, std::string> selected_run(const Selected& selected, const std::string& run_id) {
  auto selector = kiv::resource::RunSelector::parse(run_id);
  if (!selector) return err(selector.error().to_string());
  auto run = selected.timed().runs().get(selector.value());
  if (!run) return err(run.error().to_string());
  std::optional<kiv::resource::RunId> chosen;
  if (selected.resolved.run) chosen = selected.resolved.run->id;
  if (auto valid = run->validate_selection(chosen); !valid) return err(valid.error().to_string());
  if (auto valid = run->validate_device(selected.device_id()); !valid) return err(valid.error().to_string());
  return std::move(run).value();
}

}  // namespace

Answer<RunRecord> run_create(const kiv::client::ConnectorPtr& connector, const kiv::selection::RootSelection& selection,
                             const std::optional<std::string>& endpoint, const std::vector<std::string>& device_ids) {
  auto selected = select_required(connector, selection, endpoint);
  if (!selected) return err(std::move(selected).error());
  std::vector<kiv::resource::DeviceId> devices;
  if (!device_ids.empty()) {
    for (const auto& text : device_ids) {
      auto id = kiv::resource::DeviceId::from_str(text);
      if (!id) return err(id.error().to_string());
      devices.push_back(std::move(id).value());
    }
  } else if (auto chosen = selected->device_id()) {
    devices.push_back(*chosen);
  }
  auto run = selected->timed().runs().create(std::move(devices), {});
  if (!run) return err(run.error().to_string());
  return to_record(run.value());
}

Answer<kiv::network::Listing<RunRecord>> run_list(const kiv::client::ConnectorPtr& connector,
                                                  const kiv::selection::RootSelection& selection,
                                                  const std::optional<std::string>& endpoint) {
  auto selected = select(connector, selection, endpoint);
  if (!selected) return err(std::move(selected).error());
  if (!selected.value()) return kiv::network::Listing<RunRecord>();
  auto runs = selected.value()->timed().runs().list();
  if (!runs) return err(runs.error().to_string());
  auto device = selected.value()->device_id();
  const auto& chosen_run = selected.value()->resolved.run;
  std::vector<RunRecord> kept;
  for (const auto& run : runs.value()) {
    if (device) {
      bool has = false;
      for (const auto& id : run.device_ids) has = has || id.str() == device->str();
      if (!has) continue;
    }
    if (chosen_run && !(run.id == chosen_run->id)) continue;
    kept.push_back(to_record(run));
  }
  return kiv::network::Listing<RunRecord>(std::move(kept));
}

Answer<RunRecord> run_get(const kiv::client::ConnectorPtr& connector, const kiv::selection::RootSelection& selection,
                          const std::optional<std::string>& endpoint, const std::string& run_id) {
  auto selected = select_required(connector, selection, endpoint);
  if (!selected) return err(std::move(selected).error());
  auto run = selected_run(selected.value(), run_id);
  if (!run) return err(std::move(run).error());
  return to_record(run.value());
}

Answer<RunRecord> run_stop(const kiv::client::ConnectorPtr& connector, const kiv::selection::RootSelection& selection,
                           const std::optional<std::string>& endpoint, const std::string& run_id, int outcome) {
  auto selected = select_required(connector, selection, endpoint);
  if (!selected) return err(std::move(selected).error());
  auto run = selected_run(selected.value(), run_id);
  if (!run) return err(std::move(run).error());
  auto full = kiv::resource::RunSelector::parse(run->id.str());
  if (!full) return err(full.error().to_string());
  auto stopped = selected->timed().runs().stop(full.value(), stop_outcome(outcome));
  if (!stopped) return err(stopped.error().to_string());
  return to_record(stopped.value());
}

}  // namespace kiv::cli_network::family
