#pragma once
// A scripted stand-in for the network module's route and its Runner: each
// call is logged by its method name and answered by the script's function
// for it; a call the script leaves out fails as an invalid request.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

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

}  // namespace kiv::cli_invoke::runner::testing
