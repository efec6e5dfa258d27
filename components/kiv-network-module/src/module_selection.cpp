#include "kiv/network/selection_entries.hpp"

#include <exception>

#include "kiv/cli_network/devices/devices.hpp"
#include "kiv/cli_network/plugin/selected_context.hpp"
#include "kiv/cli_network/routed_steps.hpp"
#include "kiv/cli_network/selection_records.hpp"
#include "kiv/client/runner/interrupts.hpp"
#include "kiv/grpc_connector.hpp"

namespace kiv::network {

namespace {

namespace cn = kiv::cli_network;
using kiv::base::err;

// Nothing thrown crosses the module's boundary: it becomes the error text.
template <typename Body, typename Fail>
auto guarded(Body body, Fail fail) -> decltype(body()) {
  try {
    return body();
  } catch (const std::exception& error) {
    return err(fail(error.what()));
  } catch (...) {
    return err(fail("unknown failure"));
  }
}

std::string text(const char* what) { return what; }

// Kept for the life of the process, so that the steps of a command and the
// commands of a long-lived process share their connections instead of each
// starting and stopping gRPC's threads and a connection again.
cn::RoutedSteps& routed_steps() {
  static cn::RoutedSteps steps(kiv::client::grpc_connector());
  return steps;
}

kiv::base::Result<ResolvedContext, std::string> resolve_selected_context(const SelectionContext& base,
                                                                         const SelectionFlags& selection) {
  return guarded(
      [&]() -> kiv::base::Result<ResolvedContext, std::string> {
        auto resolved = routed_steps().resolve(cn::to_context(base), cn::to_selection(selection));
        if (!resolved) return err(std::move(resolved).error());
        return ResolvedContext{cn::to_record(resolved->context), resolved->context.to_json(), resolved->implicit_run_id};
      },
      text);
}

kiv::base::Status<std::string> finish(const ResolvedContext& resolved, bool succeeded) {
  return guarded(
      [&]() -> kiv::base::Status<std::string> {
        return routed_steps().finish({cn::to_context(resolved.context), resolved.implicit_run_id}, succeeded);
      },
      text);
}

kiv::base::Result<DeviceListing, std::string> list_devices(const SelectionFlags& selection,
                                                           const std::optional<std::string>& endpoint) {
  return guarded([&] { return cn::devices::list(kiv::client::grpc_connector(), cn::to_selection(selection), endpoint); },
                 text);
}

kiv::base::Result<DeviceRecord, std::string> get_device(const SelectionFlags& selection, const std::string& device_id,
                                                        const std::optional<std::string>& endpoint) {
  return guarded(
      [&] { return cn::devices::get(kiv::client::grpc_connector(), cn::to_selection(selection), device_id, endpoint); },
      text);
}

kiv::base::Result<std::unique_ptr<RoutedRunner>, RouteFailure> open_runner_route(const SelectionContext& context,
                                                                                const std::string& command_id) {
  return guarded([&] { return routed_steps().route(context, command_id); },
                 [](const char* what) { return RouteFailure{RouteFailure::Step::connect, what}; });
}

void follow_interrupts(int (*probe)() noexcept) { kiv::client::runner::follow_interrupts(probe); }

}  // namespace

extern const SelectionEntries kSelectionEntries;
const SelectionEntries kSelectionEntries{resolve_selected_context, finish,           list_devices,
                                         get_device,               open_runner_route, follow_interrupts};

}  // namespace kiv::network
