#pragma once
// A scripted stand-in for the network module's route and its Runner: each
// call is logged by its method name and answered by the script's function
// for it; a call the script leaves out fails as an invalid request.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "keeping_store.hpp"
#include "kiv/cli_invoke/registry.hpp"
#include "kiv/cli_invoke/runner/invoke.hpp"

namespace kiv::cli_invoke::runner::testing {

namespace dc = kiv::driver_common;
using kiv::network::RoutedDisplayText;
using kiv::network::RoutedScreenClick;
using kiv::network::RoutedWindowCapture;
using kiv::network::RoutedWindowClick;
using kiv::network::RoutedWindowText;
using kiv::network::RunnerCall;
using kiv::network::RunnerCallError;

struct RunnerScript {
  std::vector<std::string> calls;

  // Displays, screen and windows.
  std::function<RunnerCall<dc::ObservedDisplays>()> list_displays;
  std::function<RunnerCall<dc::DisplayCapture>()> capture_display;
  std::function<RunnerCall<dc::RegionCapture>(const dc::Rect&)> capture_region;
  std::function<RunnerCall<RoutedDisplayText>(const std::string&)> find_display_text;
  std::function<RunnerCall<RoutedScreenClick>(const dc::ScreenPoint&, const dc::Click&)> click_screen_point;
  std::function<RunnerCall<std::vector<dc::Window>>()> list_windows;
  std::function<RunnerCall<dc::Window>(const dc::WindowSelector&)> resolve_window;
  std::function<kiv::base::Status<RunnerCallError>(const dc::Window&)> bind_window;
  std::function<RunnerCall<RoutedWindowCapture>(const dc::Window&)> capture_window;
  std::function<RunnerCall<RoutedWindowText>(const dc::Window&, const std::string&)> find_window_text;
  std::function<RunnerCall<RoutedWindowClick>(const dc::Window&, const dc::WindowPoint&, const dc::ClickOptions&)>
      click_window;

  // Input, overlay and the macOS services.
  std::function<RunnerCall<std::vector<dc::InputActionResult>>(const dc::InputTarget&,
                                                               const std::vector<dc::KeyboardInput>&, bool)>
      input_keyboard;
  std::function<RunnerCall<std::optional<kiv::network::RoutedMouseMotion>>(const dc::MouseMotionPlan&)> move_mouse;
  std::function<kiv::base::Status<RunnerCallError>(const kiv::driver_overlay_common::Overlay&,
                                                   const kiv::driver_overlay_common::ShowOptions&)>
      show_overlay;
  std::function<RunnerCall<dc::AxFocusResult>(const dc::FocusTextOptions&)> focus_text;
  std::function<RunnerCall<dc::ApplicationActivationResult>(const std::string&, kiv::base::Duration)>
      activate_bundle_id;
  std::function<RunnerCall<dc::PermissionProbe>()> probe_permissions;
  std::function<RunnerCall<kiv::media_macos::NowPlayingState>()> now_playing;
  std::function<RunnerCall<kiv::media_macos::MediaControlOutcome>()> play_media;
  std::function<RunnerCall<kiv::media_macos::MediaControlOutcome>()> pause_media;
  std::function<RunnerCall<kiv::media_macos::MediaControlOutcome>()> toggle_play_pause;
  std::function<RunnerCall<kiv::media_macos::MediaControlOutcome>()> next_track;
  std::function<RunnerCall<kiv::media_macos::MediaControlOutcome>()> previous_track;
};

inline RunnerCallError status_error(std::string message, int code = 13) {
  return RunnerCallError{RunnerCallError::Kind::Status, std::move(message), code, {}};
}

inline RunnerCallError invalid_response(std::string message) {
  return RunnerCallError{RunnerCallError::Kind::InvalidResponse, std::move(message), 2, {}};
}

class ScriptedRunner : public kiv::network::RoutedRunner {
 public:
  explicit ScriptedRunner(RunnerScript& script) : script_(script) {}

  RunnerCall<dc::ObservedDisplays> list_displays() override { return answer("ListDisplays", script_.list_displays); }
  RunnerCall<dc::DisplayCapture> capture_display() override { return answer("CaptureDisplay", script_.capture_display); }
  RunnerCall<dc::RegionCapture> capture_region(const dc::Rect& region) override {
    return answer("CaptureRegion", script_.capture_region, region);
  }
  RunnerCall<RoutedDisplayText> find_display_text(const std::string& query) override {
    return answer("FindDisplayText", script_.find_display_text, query);
  }
  RunnerCall<RoutedScreenClick> click_screen_point(const dc::ScreenPoint& point, const dc::Click& click) override {
    return answer("ClickScreenPoint", script_.click_screen_point, point, click);
  }
  RunnerCall<std::vector<dc::Window>> list_windows() override { return answer("ListWindows", script_.list_windows); }
  RunnerCall<dc::Window> resolve_window(const dc::WindowSelector& selector) override {
    return answer("ResolveWindow", script_.resolve_window, selector);
  }
  kiv::base::Status<RunnerCallError> bind_window(const dc::Window& window) override {
    return answer("BindWindow", script_.bind_window, window);
  }
  RunnerCall<RoutedWindowCapture> capture_window(const dc::Window& window) override {
    return answer("CaptureWindow", script_.capture_window, window);
  }
  RunnerCall<RoutedWindowText> find_window_text(const dc::Window& window, const std::string& query) override {
    return answer("FindWindowText", script_.find_window_text, window, query);
  }
  RunnerCall<RoutedWindowClick> click_window(const dc::Window& window, const dc::WindowPoint& point,
                                             const dc::ClickOptions& options) override {
    return answer("ClickWindowPoint", script_.click_window, window, point, options);
  }

  RunnerCall<std::vector<dc::InputActionResult>> input_keyboard(const dc::InputTarget& target,
                                                                const std::vector<dc::KeyboardInput>& inputs,
                                                                bool dry_run, const std::function<bool()>&) override {
    return answer("InputKeyboard", script_.input_keyboard, target, inputs, dry_run);
  }
  RunnerCall<std::optional<kiv::network::RoutedMouseMotion>> move_mouse(const dc::MouseMotionPlan& plan) override {
    return answer("MoveMouse", script_.move_mouse, plan);
  }
  kiv::base::Status<RunnerCallError> show_overlay(const kiv::driver_overlay_common::Overlay& overlay,
                                                  const kiv::driver_overlay_common::ShowOptions& options) override {
    return answer("ShowOverlay", script_.show_overlay, overlay, options);
  }
  RunnerCall<dc::AxFocusResult> focus_text(const dc::FocusTextOptions& options) override {
    return answer("FocusText", script_.focus_text, options);
  }
  RunnerCall<dc::ApplicationActivationResult> activate_bundle_id(const std::string& bundle_id,
                                                                 kiv::base::Duration settle) override {
    return answer("ActivateBundleId", script_.activate_bundle_id, bundle_id, settle);
  }
  RunnerCall<dc::PermissionProbe> probe_permissions() override {
    return answer("ProbePermissions", script_.probe_permissions);
  }
  RunnerCall<kiv::media_macos::NowPlayingState> now_playing() override {
    return answer("GetNowPlaying", script_.now_playing);
  }
  RunnerCall<kiv::media_macos::MediaControlOutcome> play_media() override { return answer("Play", script_.play_media); }
  RunnerCall<kiv::media_macos::MediaControlOutcome> pause_media() override {
    return answer("Pause", script_.pause_media);
  }
  RunnerCall<kiv::media_macos::MediaControlOutcome> toggle_play_pause() override {
    return answer("TogglePlayPause", script_.toggle_play_pause);
  }
  RunnerCall<kiv::media_macos::MediaControlOutcome> next_track() override {
    return answer("NextTrack", script_.next_track);
  }
  RunnerCall<kiv::media_macos::MediaControlOutcome> previous_track() override {
    return answer("PreviousTrack", script_.previous_track);
  }

 private:
  template <typename R, typename... Args, typename... Given>
  R answer(const char* name, const std::function<R(Args...)>& scripted, Given&&... given) {
    script_.calls.emplace_back(name);
    if (!scripted) {
      return kiv::base::err(RunnerCallError{RunnerCallError::Kind::InvalidRequest, std::string(name) + " is not scripted", 2, {}});
    }
    return scripted(std::forward<Given>(given)...);
  }

  RunnerScript& script_;
};

// Logs "open {command}" in the script, then fails at `fail_at` or opens
// the scripted Runner.
class ScriptedRoutes : public RunnerRoutes {
 public:
  RunnerScript script;
  std::optional<kiv::network::RouteFailure> fail_at;
  kiv::network::SelectionContext seen;

  kiv::base::Result<std::unique_ptr<kiv::network::RoutedRunner>, kiv::network::RouteFailure> open(
      const kiv::network::SelectionContext& context, const std::string& command_id) override {
    script.calls.push_back("open " + command_id);
    seen = context;
    if (fail_at) return kiv::base::err(*fail_at);
    return std::unique_ptr<kiv::network::RoutedRunner>(std::make_unique<ScriptedRunner>(script));
  }
};

// A selected Device and Run on a local daemon.
inline kiv::network::SelectionContext selection_context() {
  kiv::network::SelectionContext out;
  out.device_id = std::string(64, 'a');
  out.run_id = std::string(32, 'b');
  out.daemon_endpoint = "unix:///tmp/kiv.sock";
  return out;
}

// The input the command line makes of `kiv invoke <words>`.
inline InvokeCommandInput parsed(std::vector<std::string> words) {
  words.insert(words.begin(), "invoke");
  auto outcome = parse_invoke_args(words);
  auto& invocation = std::get<ParsedInvocation>(outcome.value);
  InvokeCommandInput input;
  input.target = invocation.target;
  input.command_id = invocation.command_id;
  input.args = invocation.args;
  input.typed_args = invocation.typed_args;
  input.dry_run = invocation.dry_run;
  return input;
}

// A routed invocation's outcome and the purposes of the artifacts it recorded.
struct Recorded {
  InvokeOutcome outcome;
  std::vector<std::string> purposes;
};

// `input` through the executor over the scripted routes, under a Run
// recorded into a store of its own.
inline Recorded routed_run(ScriptedRoutes& routes, InvokeCommandInput input) {
  auto store = std::make_shared<commands::testing::KeepingStore>();
  auto outcome = commands::testing::recorded(store, [&] { return invoke(selection_context(), std::move(input), routes); });
  return {std::move(outcome), store->purposes};
}

}  // namespace kiv::cli_invoke::runner::testing
