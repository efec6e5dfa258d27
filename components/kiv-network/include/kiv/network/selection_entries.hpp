#pragma once
// The selection's section of the network module's table: the root flags
// --device, --device-id and --run resolved on a daemon, the implicit Run
// stopped again, the Devices listed, and the route to a Run's core Runner.
// Every record here is plain; errors are the client library's texts.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kiv/base/result.hpp"
#include "kiv/driver_common/display.hpp"
#include "kiv/network/module.hpp"

namespace kiv::network {

// The root flags as typed.
struct SelectionFlags {
  std::optional<std::string> device;     // --device, an exact Device name
  std::optional<std::string> device_id;  // --device-id, an ID prefix
  std::optional<std::string> run;        // --run, a Run ID prefix

  bool empty() const { return !device && !device_id && !run; }
};

// The execution context's six texts.
struct SelectionContext {
  std::optional<std::string> device_id;
  std::optional<std::string> device_name;
  std::optional<std::string> run_id;
  std::optional<std::string> daemon_endpoint;
  std::optional<std::string> config_profile;
  std::optional<std::string> invocation_id;
};

struct ResolvedContext {
  SelectionContext context;
  std::string context_json;  // the KIV_CONTEXT text of `context`
  // The Run the resolution created; absent for a Run named with --run.
  std::optional<std::string> implicit_run_id;
};

struct DeviceRecord {
  std::string device_id;
  std::string name;
  int platform = 0;  // the daemon API's DevicePlatform number, 0 to 3
  bool local = false;
  std::map<std::string, std::string> labels;
};

// One saved profile and what its daemon answered.
struct ObservationRecord {
  std::string profile_name;
  std::string configured_device_id;
  std::string configured_name;
  std::string endpoint;  // scheme://authority/path, "/" for no path
  std::string status;    // "online", "offline", "unauthorized", "invalid", "error"
  std::optional<DeviceRecord> observed;
};

// `devices list` before printing: the local daemon's Devices, then the
// profiles not already listed, both filtered by the selection.
struct DeviceListing {
  std::optional<std::string> warning;  // the unreachable local daemon's text
  std::vector<DeviceRecord> devices;
  std::vector<ObservationRecord> observations;
};

// A Run's core Runner, reached through the daemon's proxy. Calls block.
class RoutedRunner {
 public:
  virtual ~RoutedRunner() = default;
  // The error is the capability error's text.
  virtual kiv::base::Result<kiv::driver_common::ObservedDisplays, std::string> list_displays() = 0;
};

struct RouteFailure {
  enum class Step { connect, run, runner };
  Step step = Step::connect;
  std::string text;  // the placement error's text, bare
};

struct SelectionEntries {
  kiv::base::Result<ResolvedContext, std::string> (*resolve_selected_context)(const SelectionContext& base,
                                                                              const SelectionFlags& selection);
  // Stops the implicit Run, if any, with the outcome.
  kiv::base::Status<std::string> (*finish)(const ResolvedContext& resolved, bool succeeded);
  kiv::base::Result<DeviceListing, std::string> (*list_devices)(const SelectionFlags& selection,
                                                                const std::optional<std::string>& endpoint);
  kiv::base::Result<DeviceRecord, std::string> (*get_device)(const SelectionFlags& selection,
                                                             const std::string& device_id,
                                                             const std::optional<std::string>& endpoint);
  kiv::base::Result<std::unique_ptr<RoutedRunner>, RouteFailure> (*open_runner_route)(const SelectionContext& context,
                                                                                      const std::string& command_id);
};

}  // namespace kiv::network
