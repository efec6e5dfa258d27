#pragma once
// The selection's section of the network module's table: the root flags
// --device, --device-id and --run resolved on a daemon, the implicit Run
// stopped again, the Devices listed, and the route to a Run's core Runner.
// Every record here is plain; errors are the client library's texts.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kiv/base/result.hpp"
#include "kiv/driver_common/capture.hpp"
#include "kiv/driver_common/display.hpp"
#include "kiv/driver_common/geometry.hpp"
#include "kiv/driver_common/input.hpp"
#include "kiv/driver_common/selector.hpp"
#include "kiv/driver_common/vision/ocr.hpp"
#include "kiv/driver_common/window.hpp"
#include "kiv/network/module.hpp"
#include "kiv/network/routed_input.hpp"
#include "kiv/network/runner_call_error.hpp"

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

template <typename T>
using RunnerCall = kiv::base::Result<T, RunnerCallError>;

// What the display, screen and window calls answer.
struct RoutedDisplayText {
  kiv::driver_common::Display display;
  kiv::driver_common::OcrMatches matches;
  kiv::driver_common::Capture capture;  // the image the Runner read
};

struct RoutedScreenClick {
  kiv::driver_common::ScreenPoint point;
  kiv::driver_common::InputActionResult action;
};

struct RoutedWindowCapture {
  kiv::driver_common::Window window;  // as the Runner returned it
  kiv::driver_common::Capture capture;
};

struct RoutedWindowText {
  kiv::driver_common::Window window;
  kiv::driver_common::OcrMatches matches;
  kiv::driver_common::Capture capture;
};

struct RoutedWindowClick {
  kiv::driver_common::Window window;
  kiv::driver_common::WindowPoint point;
  kiv::driver_common::InputActionResult action;
};

// A Run's core Runner, reached through the daemon's proxy. Calls block; one
// method per driver operation.
class RoutedRunner {
 public:
  virtual ~RoutedRunner() = default;

  // Displays, screen and windows. A window operation takes the resolved or
  // listed window and addresses it by its reference; binding makes no call.
  virtual RunnerCall<kiv::driver_common::ObservedDisplays> list_displays() = 0;
  virtual RunnerCall<kiv::driver_common::DisplayCapture> capture_display() = 0;
  virtual RunnerCall<kiv::driver_common::RegionCapture> capture_region(const kiv::driver_common::Rect& region) = 0;
  virtual RunnerCall<RoutedDisplayText> find_display_text(const std::string& query) = 0;
  virtual RunnerCall<RoutedScreenClick> click_screen_point(const kiv::driver_common::ScreenPoint& point,
                                                           const kiv::driver_common::Click& click) = 0;
  virtual RunnerCall<std::vector<kiv::driver_common::Window>> list_windows() = 0;
  virtual RunnerCall<kiv::driver_common::Window> resolve_window(const kiv::driver_common::WindowSelector& selector) = 0;
  virtual kiv::base::Status<RunnerCallError> bind_window(const kiv::driver_common::Window& window) = 0;
  virtual RunnerCall<RoutedWindowCapture> capture_window(const kiv::driver_common::Window& window) = 0;
  virtual RunnerCall<RoutedWindowText> find_window_text(const kiv::driver_common::Window& window,
                                                        const std::string& query) = 0;
  virtual RunnerCall<RoutedWindowClick> click_window(const kiv::driver_common::Window& window,
                                                     const kiv::driver_common::WindowPoint& point,
                                                     const kiv::driver_common::ClickOptions& options) = 0;

  // Input, overlay and the macOS services.
  // One result per action, none for a dry run. Once `cancelled` answers
  // true (it is asked every few milliseconds) the call is cancelled: the
  // Runner drops it, and it answers CANCELLED.
  virtual RunnerCall<std::vector<kiv::driver_common::InputActionResult>> input_keyboard(
      const kiv::driver_common::InputTarget& target, const std::vector<kiv::driver_common::KeyboardInput>& inputs,
      bool dry_run, const std::function<bool()>& cancelled) = 0;
  // Reads the motion's events up to its completion; nothing when the stream
  // ended before it.
  virtual RunnerCall<std::optional<RoutedMouseMotion>> move_mouse(const kiv::driver_common::MouseMotionPlan& plan) = 0;
  virtual kiv::base::Status<RunnerCallError> show_overlay(const kiv::driver_overlay_common::Overlay& overlay,
                                                          const kiv::driver_overlay_common::ShowOptions& options) = 0;
  // The selector, application and expected role of `options`.
  virtual RunnerCall<kiv::driver_common::AxFocusResult> focus_text(
      const kiv::driver_common::FocusTextOptions& options) = 0;
  virtual RunnerCall<kiv::driver_common::ApplicationActivationResult> activate_bundle_id(
      const std::string& bundle_id, kiv::base::Duration settle) = 0;
  virtual RunnerCall<kiv::driver_common::PermissionProbe> probe_permissions() = 0;
  virtual RunnerCall<kiv::media_macos::NowPlayingState> now_playing() = 0;
  virtual RunnerCall<kiv::media_macos::MediaControlOutcome> play_media() = 0;
  virtual RunnerCall<kiv::media_macos::MediaControlOutcome> pause_media() = 0;
  virtual RunnerCall<kiv::media_macos::MediaControlOutcome> toggle_play_pause() = 0;
  virtual RunnerCall<kiv::media_macos::MediaControlOutcome> next_track() = 0;
  virtual RunnerCall<kiv::media_macos::MediaControlOutcome> previous_track() = 0;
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
  // The process's interrupt probe (the signal noted, 0 for none): a routed
  // call in flight when it answers non-zero ends, cancelled, at once.
  void (*follow_interrupts)(int (*probe)() noexcept);
};

}  // namespace kiv::network
