// kiv runner: create, list, classes, get and stop on the selected daemon.
#include "kiv/cli_network/family/family.hpp"
#include "kiv/devices.hpp"
#include "kiv/runners.hpp"
#include "records.hpp"
#include "selected.hpp"

namespace kiv::cli_network::family {

namespace {

using kiv::base::err;
using kiv::network::RunnerRecord;

}  // namespace

Answer<RunnerRecord> runner_create(const kiv::client::ConnectorPtr& connector,
                                   const kiv::selection::RootSelection& selection,
                                   const std::optional<std::string>& endpoint, const std::string& runner_class,
                                   int lifecycle, const std::optional<std::uint64_t>& idle_timeout_seconds) {
  auto selected = select_required(connector, selection, endpoint);
  if (!selected) return err(std::move(selected).error());
  auto class_id = kiv::resource::RunnerClassId::from_str(runner_class);
  if (!class_id) return err(class_id.error().to_string());
  auto chosen = kiv::runners::lifecycle_from_number(lifecycle);
  if (!chosen) return err(std::string("unknown Runner lifecycle"));
  kiv::runners::CreateRunner request{selected->device_id(), std::move(class_id).value(), {}, *chosen, std::nullopt};
  if (idle_timeout_seconds) request.idle_timeout = kiv::runners::Duration{*idle_timeout_seconds, 0};
  auto runner = selected->timed().runners().create(request);
  if (!runner) return err(runner.error().to_string());
  return to_record(runner.value());
}

Answer<kiv::network::Listing<RunnerRecord>> runner_list(const kiv::client::ConnectorPtr& connector,
                                                        const kiv::selection::RootSelection& selection,
                                                        const std::optional<std::string>& endpoint) {
  auto selected = select(connector, selection, endpoint);
  if (!selected) return err(std::move(selected).error());
  if (!selected.value()) return kiv::network::Listing<RunnerRecord>();
  auto runners = selected.value()->timed().runners().list();
  if (!runners) return err(runners.error().to_string());
  auto device = selected.value()->device_id();
  std::vector<RunnerRecord> kept;
  for (const auto& runner : runners.value()) {
    if (device && runner.device_id.str() != device->str()) continue;
    kept.push_back(to_record(runner));
  }
  return kiv::network::Listing<RunnerRecord>(std::move(kept));
}

Answer<kiv::network::Listing<kiv::network::RunnerClassRecord>> runner_classes(
    const kiv::client::ConnectorPtr& connector, const kiv::selection::RootSelection& selection,
    const std::optional<std::string>& endpoint) {
  auto selected = select(connector, selection, endpoint);
  if (!selected) return err(std::move(selected).error());
  if (!selected.value()) return kiv::network::Listing<kiv::network::RunnerClassRecord>();
  auto classes = selected.value()->timed().runners().classes(selected.value()->device_id());
  if (!classes) return err(classes.error().to_string());
  std::vector<kiv::network::RunnerClassRecord> out;
  for (const auto& runner_class : classes.value()) out.push_back(to_record(runner_class));
  return kiv::network::Listing<kiv::network::RunnerClassRecord>(std::move(out));
}

Answer<RunnerRecord> runner_get(const kiv::client::ConnectorPtr& connector,
                                const kiv::selection::RootSelection& selection,
                                const std::optional<std::string>& endpoint, const std::string& runner_id) {
  auto selected = select_required(connector, selection, endpoint);
  if (!selected) return err(std::move(selected).error());
  auto selector = kiv::resource::RunnerSelector::parse(runner_id);
  if (!selector) return err(selector.error().to_string());
  auto runner = selected->timed().runners().get(selector.value(), selected->device_id());
  if (!runner) return err(runner.error().to_string());
  return to_record(runner.value());
}

Answer<RunnerRecord> runner_stop(const kiv::client::ConnectorPtr& connector,
                                 const kiv::selection::RootSelection& selection,
                                 const std::optional<std::string>& endpoint, const std::string& runner_id,
                                 const std::optional<std::uint64_t>& timeout_seconds, bool force) {
  auto selected = select_required(connector, selection, endpoint);
  if (!selected) return err(std::move(selected).error());
  auto selector = kiv::resource::RunnerSelector::parse(runner_id);
  if (!selector) return err(selector.error().to_string());
  std::optional<kiv::runners::Duration> grace;
  if (timeout_seconds) grace = kiv::runners::Duration{*timeout_seconds, 0};
  auto runner = selected->timed().runners().stop(selector.value(), selected->device_id(), grace, force);
  if (!runner) return err(runner.error().to_string());
  return to_record(runner.value());
}

}  // namespace kiv::cli_network::family
