// Device choice, Run reuse or creation, and the route to a Runner.
#include "kiv/base/quote.hpp"
#include "kiv/base/whitespace.hpp"
#include "kiv/run_client.hpp"
#include "resolution_notes.hpp"

namespace kiv::client {
namespace {

using kiv::base::err;

PlacementError message(std::string text) { return PlacementError::message(std::move(text)); }

std::vector<const v1::Device*> eligible(const std::vector<v1::Device>& devices,
                                        const std::optional<std::vector<std::string>>& run_device_ids) {
  std::vector<const v1::Device*> out;
  for (const auto& device : devices) {
    if (run_device_ids) {
      if (!device.has_ref()) continue;
      bool in_run = false;
      for (const auto& id : *run_device_ids) in_run = in_run || id == device.ref().device_id();
      if (!in_run) continue;
    }
    out.push_back(&device);
  }
  return out;
}

std::string shown_id(const v1::Device& device) { return device.has_ref() ? device.ref().device_id() : "<missing>"; }

}  // namespace

kiv::resource::RunnerClassId RunnerOptions::default_runner_class() {
  return kiv::resource::RunnerClassId::from_str("kiv.core.local").value();
}

PlacementResult<std::optional<v1::Device>> select_default_device(const std::vector<v1::Device>& devices,
                                                                  const std::optional<std::vector<std::string>>& run_device_ids) {
  auto candidates = eligible(devices, run_device_ids);
  if (!run_device_ids) {
    std::vector<const v1::Device*> local;
    for (const auto* device : candidates)
      if (device->local()) local.push_back(device);
    if (local.empty()) return err(message("the selected daemon exposes no eligible implicit local Device"));
    if (local.size() > 1) return err(message("the selected daemon exposes more than one eligible implicit local Device"));
    return std::optional<v1::Device>(*local.front());
  }
  if (candidates.size() == 1) return std::optional<v1::Device>(*candidates.front());
  return std::optional<v1::Device>();
}

PlacementResult<v1::Device> select_device(const std::vector<v1::Device>& devices, const kiv::resource::DeviceSelector& selector,
                                          const std::optional<std::vector<std::string>>& run_device_ids) {
  auto candidates = eligible(devices, run_device_ids);
  if (selector.empty()) {
    auto chosen = select_default_device(devices, run_device_ids);
    if (!chosen) return err(std::move(chosen).error());
    if (!chosen.value()) return err(message("Device selection is ambiguous"));
    return *chosen.value();
  }
  const v1::Device* by_id = nullptr;
  if (selector.id_prefix) {
    kiv::resource::DeviceSelector prefix_only{selector.id_prefix, std::nullopt};
    std::vector<const v1::Device*> found;
    for (const auto* device : candidates)
      if (device->has_ref() && prefix_only.matches_wire(device->ref().device_id(), device->name())) found.push_back(device);
    if (found.empty()) return err(message("unknown or Run-ineligible Device ID " + kiv::base::debug_quote(*selector.id_prefix)));
    if (found.size() > 1) return err(message("Device ID prefix " + kiv::base::debug_quote(*selector.id_prefix) + " is ambiguous"));
    by_id = found.front();
  }
  const v1::Device* by_name = nullptr;
  if (selector.name) {
    std::vector<const v1::Device*> found;
    for (const auto* device : candidates)
      if (device->name() == *selector.name) found.push_back(device);
    if (found.empty()) return err(message("unknown or Run-ineligible Device name " + kiv::base::debug_quote(*selector.name)));
    if (found.size() > 1) {
      std::string ids;
      for (const auto* device : found) ids += (ids.empty() ? "" : ", ") + shown_id(*device);
      return err(message("Device name " + kiv::base::debug_quote(*selector.name) + " is ambiguous; candidate IDs: " + ids));
    }
    by_name = found.front();
    if (by_id && by_id != by_name)
      return err(message("Device name and ID select different Devices (" + kiv::base::debug_quote(shown_id(*by_name)) + " and " +
                         kiv::base::debug_quote(shown_id(*by_id)) + ")"));
  }
  return by_name ? *by_name : *by_id;
}

// The hexadecimal digits of a whole Run ID.
constexpr std::size_t kRunIdDigits = 32;

PlacementResult<std::string> resolve_run_id(const kiv::resource::RunSelector& selector, const std::vector<v1::Run>& runs) {
  std::vector<std::string> ids;
  for (const auto& run : runs)
    if (run.has_ref() && selector.matches_wire(run.ref().run_id())) ids.push_back(run.ref().run_id());
  if (ids.empty()) return err(message("unknown Run ID " + kiv::base::debug_quote(selector.prefix)));
  if (ids.size() > 1) return err(message("Run ID prefix " + kiv::base::debug_quote(selector.prefix) + " is ambiguous"));
  return ids.front();
}

PlacementResult<std::string> required_device_ref(const v1::Device& device) {
  if (!device.has_ref() || kiv::base::is_blank(device.ref().device_id()))
    return err(message("selected Device omitted its canonical ref"));
  return device.ref().device_id();
}

PlacementResult<RunClient> Client::run(const RunOptions& options) const {
  auto devices = connection_->list_devices(deadline_);
  if (!devices) return err(PlacementError::client(kiv::error::ClientError::from_status("ListDevices", std::move(devices).error())));
  const kiv::context::KivContext context = context_.value_or(kiv::context::KivContext{});

  std::optional<kiv::resource::RunSelector> run_selector;
  switch (options.run.kind) {
    case RunTarget::Kind::Context:
      if (context.run_id) {
        auto parsed = kiv::resource::RunSelector::parse(*context.run_id);
        if (!parsed) return err(message(parsed.error().to_string()));
        run_selector = std::move(parsed).value();
      }
      break;
    case RunTarget::Kind::Existing: run_selector = kiv::resource::RunSelector{options.run.selector}; break;
    case RunTarget::Kind::New: break;
  }

  std::optional<v1::Run> reused;
  if (run_selector) {
    // A whole Run ID (what an implicit Run's context holds) is asked for
    // directly: the daemon's list of Runs grows with its uptime.
    std::string id = run_selector->prefix;
    const bool whole = id.size() == kRunIdDigits;
    if (!whole) {
      auto runs = connection_->list_runs(deadline_);
      if (!runs) return err(PlacementError::client(kiv::error::ClientError::from_status("ListRuns", std::move(runs).error())));
      auto resolved = resolve_run_id(*run_selector, runs.value());
      if (!resolved) return err(std::move(resolved).error());
      id = std::move(resolved).value();
    }
    auto run = connection_->get_run(id, deadline_);
    if (!run && whole && run.error().code == kiv::error::code::NotFound)
      return err(message("unknown Run ID " + kiv::base::debug_quote(run_selector->prefix)));
    if (!run) return err(PlacementError::client(kiv::error::ClientError::from_status("GetRun", std::move(run).error())));
    if (run->phase() != v1::RUN_PHASE_RUNNING)
      return err(message("Runner placement requires a running Run" +
                         not_running_detail(run.value(), std::chrono::system_clock::now())));
    reused = std::move(run).value();
  }

  std::optional<kiv::resource::DeviceSelector> device_selector;
  if (!options.device.empty())
    device_selector = options.device;
  else
    device_selector = context_device_selector(context);
  std::optional<std::vector<std::string>> run_device_ids;
  if (reused) {
    run_device_ids.emplace();
    for (const auto& ref : reused->devices()) run_device_ids->push_back(ref.device_id());
  }
  std::optional<v1::Device> selected;
  if (!device_selector) {
    auto chosen = select_default_device(devices.value(), run_device_ids);
    if (!chosen) return err(std::move(chosen).error());
    selected = std::move(chosen).value();
  } else {
    auto chosen = select_device(devices.value(), *device_selector, run_device_ids);
    if (!chosen) return err(std::move(chosen).error());
    selected = std::move(chosen).value();
  }

  v1::Run run_message;
  if (reused) {
    run_message = std::move(*reused);
  } else {
    if (!selected) return err(message("creating a Run requires one unambiguous Device"));
    auto ref = required_device_ref(*selected);
    if (!ref) return err(std::move(ref).error());
    v1::CreateRunRequest request;
    request.add_devices()->set_device_id(ref.value());
    for (const auto& [key, value] : options.labels) (*request.mutable_labels())[key] = value;
    auto created = connection_->create_run(request, options.lease, deadline_);
    if (!created) return err(PlacementError::client(kiv::error::ClientError::from_status("CreateRun", std::move(created).error())));
    run_message = std::move(created).value();
  }

  std::vector<v1::Device> run_devices;
  for (const auto& device : devices.value()) {
    if (!device.has_ref()) continue;
    for (const auto& ref : run_message.devices()) {
      if (ref.device_id() == device.ref().device_id()) {
        run_devices.push_back(device);
        break;
      }
    }
  }
  auto run = kiv::runs::Run::try_from(run_message);
  if (!run) return err(message(run.error().to_string()));
  std::optional<kiv::devices::Device> device;
  if (selected) {
    auto converted = kiv::devices::Device::try_from(*selected);
    if (!converted) return err(message(converted.error().to_string()));
    device = std::move(converted).value();
  }
  return RunClient{*this, std::move(run_message), std::move(run).value(), std::move(run_devices), std::move(selected), std::move(device)};
}

PlacementResult<std::shared_ptr<RunnerHandle>> RunClient::runner(const RunnerOptions& options) const {
  if (!run_message.has_ref() || kiv::base::is_blank(run_message.ref().run_id()))
    return err(message("Run omitted its canonical ref"));
  const std::string& run_id = run_message.ref().run_id();
  std::optional<v1::Device> chosen;
  if (options.device.empty()) {
    chosen = device_message;
  } else {
    std::vector<std::string> run_device_ids;
    for (const auto& ref : run_message.devices()) run_device_ids.push_back(ref.device_id());
    auto found = select_device(run_devices, options.device, run_device_ids);
    if (!found) return err(std::move(found).error());
    chosen = std::move(found).value();
  }
  RunnerRoute route{options.runner_class.str(), std::nullopt, run_id};
  if (chosen) {
    auto ref = required_device_ref(*chosen);
    if (!ref) return err(std::move(ref).error());
    route.device_id = std::move(ref).value();
  }
  auto handle = client.connection().runner_client(route);
  if (!handle) return err(PlacementError::capability(std::move(handle).error()));
  return std::move(handle).value();
}

}  // namespace kiv::client
