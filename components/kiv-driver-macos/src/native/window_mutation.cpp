// Window mutation: move, resize, minimise, restore and zoom one window.

#include "native/window_mutation.hpp"

#include <climits>

#include "kiv/driver_macos/native/platform_access.hpp"
#include "kiv/platform/process.hpp"
#include "native/failure_forms.hpp"
#include "native/helpers.hpp"
#include "native/window_common.hpp"

namespace kiv::driver_macos::native {

namespace {

using kiv::platform::Platform;
using kiv::platform::WindowId;
using kiv::platform::WindowInfo;
using Kind = NativeWindowMutationKind;

// How long a mutation waits for the window manager to show its effect; a
// loaded machine's manager can take well over half a second. The wait ends
// as soon as the effect holds, so only a request the manager ignores waits
// it out.
constexpr auto kSettle = std::chrono::milliseconds(2000);
constexpr auto kSettlePoll = std::chrono::milliseconds(10);
// A window manager configures the frame and the client one after the other:
// a state counts once it has held this long.
constexpr auto kSettleSteady = std::chrono::milliseconds(50);

struct WindowState {
  NativeWindowFrame frame;
  bool minimized = false;
  friend bool operator==(const WindowState&, const WindowState&) = default;
};

WindowState stateOf(const WindowInfo& window) { return {windowFrame(window), window.minimized}; }

// The window as it is now; the zero frame when it has gone.
WindowState readState(Platform& platform, WindowId window) {
  auto found = platform.window_server().find_window(window);
  if (!found.ok() || !*found) return {};
  return stateOf(**found);
}

// Whether the window shows the effect of a successful mutation.
bool shows(const NativeWindowMutationRequest& request, const WindowState& before, const WindowState& now) {
  switch (request.kind) {
    case Kind::MoveTo: return now.frame.x == request.x && now.frame.y == request.y;
    case Kind::Resize: return now.frame.width == request.width && now.frame.height == request.height;
    case Kind::SetFrame:
      return now.frame == NativeWindowFrame{request.x, request.y, request.width, request.height};
    case Kind::Minimize: return now.minimized;
    case Kind::Restore: return !now.minimized;
    case Kind::Zoom: return now.frame != before.frame;
  }
  return true;
}

// A wait the process was stopped in ends only after a look made since the
// stop: the window may have settled meanwhile.
WindowState settledState(Platform& platform, WindowId window, const NativeWindowMutationRequest& request,
                         const WindowState& before, WaitClock& clock) {
  const auto deadline = clock.now() + kSettle;
  auto stopped_before = clock.stopped();
  WindowState now = readState(platform, window);
  auto since = clock.now();
  for (;;) {
    if (shows(request, before, now) && clock.now() - since >= kSettleSteady) break;
    if (clock.now() >= deadline && clock.stopped() == stopped_before) break;
    clock.sleep_for(kSettlePoll);
    stopped_before = clock.stopped();
    WindowState next = readState(platform, window);
    if (next != now) {
      now = next;
      since = clock.now();
    }
  }
  return now;
}

const char* performedAction(Kind kind) {
  switch (kind) {
    case Kind::MoveTo: return "move_to";
    case Kind::Resize: return "resize";
    case Kind::SetFrame: return "set_frame";
    case Kind::Minimize: return "minimize";
    case Kind::Restore: return "restore";
    case Kind::Zoom: return "zoom";
  }
  return "";
}

struct MutationFailure {
  std::string message;
  std::string recovery_hint;
};

MutationFailure refused(const std::string& call, const kiv::platform::Error& error, const std::string& recovery) {
  return {call + " returned " + std::to_string(axErrorCodeFor(error)), recovery};
}

// The application's focused window: the desktop's focused window when the
// application owns it, else its frontmost window that is not minimised.
std::optional<WindowInfo> focusedWindowOf(Platform& platform, const std::vector<WindowInfo>& windows) {
  if (auto focused = platform.window_server().focused_window(); focused.ok() && *focused) {
    for (const auto& w : windows) {
      if (w.id == **focused) return w;
    }
  }
  for (const auto& w : windows) {
    if (!w.minimized) return w;
  }
  return std::nullopt;
}

NativeWindowMutationResponse mutationFrames(NativeWindowFrame before, NativeWindowFrame after, bool was_minimized,
                                            bool is_minimized) {
  NativeWindowMutationResponse response;
  response.before_x = before.x;
  response.before_y = before.y;
  response.before_width = before.width;
  response.before_height = before.height;
  response.after_x = after.x;
  response.after_y = after.y;
  response.after_width = after.width;
  response.after_height = after.height;
  response.was_minimized = was_minimized;
  response.is_minimized = is_minimized;
  return response;
}

}  // namespace

NativeWindowFrame windowFrame(const WindowInfo& window) {
  return {nativeRound(window.frame.x), nativeRound(window.frame.y), nativeRound(window.frame.width),
          nativeRound(window.frame.height)};
}

NativeWindowMutationResponse emptyWindowMutationResponse(std::string message, std::string recovery_hint,
                                                         NativeWindowFrame before, NativeWindowFrame after,
                                                         bool was_minimized, bool is_minimized) {
  NativeWindowMutationResponse response = mutationFrames(before, after, was_minimized, is_minimized);
  response.error_message = std::move(message);
  response.recovery_hint = std::move(recovery_hint);
  return response;
}

NativeWindowMutationResponse emptyWindowMutationResponse(std::string message, std::string recovery_hint) {
  return emptyWindowMutationResponse(std::move(message), std::move(recovery_hint), {}, {}, false, false);
}

kiv::platform::Result<std::optional<WindowMutationTarget>> resolveWindowMutationTarget(
    Platform& platform, const NativeWindowMutationRequest& request) {
  using Found = std::optional<WindowMutationTarget>;
  auto windows = platform.window_server().windows_of(request.pid);
  if (!windows.ok()) return kiv::base::err(windows.error());
  const std::string pid = std::to_string(request.pid);

  if (request.window_number >= 1) {
    for (std::size_t i = 0; i < windows->size(); ++i) {
      if ((*windows)[i].id != static_cast<WindowId>(request.window_number)) continue;
      return Found(WindowMutationTarget{(*windows)[i], "pid=" + pid + " window_number=" +
                                                           std::to_string(request.window_number) +
                                                           " ax_window_index=" + std::to_string(i)});
    }
    return Found();
  }
  const std::string title = nativeTrim(request.title);
  if (!title.empty()) {
    for (std::size_t i = 0; i < windows->size(); ++i) {
      if (nativeSanitize((*windows)[i].title) != title) continue;
      return Found(WindowMutationTarget{(*windows)[i],
                                        "pid=" + pid + " title=" + title + " ax_window_index=" + std::to_string(i)});
    }
    return Found();
  }
  if (auto focused = focusedWindowOf(platform, *windows)) {
    return Found(WindowMutationTarget{*focused, "pid=" + pid + " focused_window"});
  }
  return Found();
}

NativeWindowMutationResponse mutateWindowOn(Platform& platform, const NativeWindowMutationRequest& request,
                                            WaitClock& clock) {
  auto no_application = [&] {
    return emptyWindowMutationResponse(
        "could not resolve target AX app for pid " + std::to_string(request.pid),
        "verify the app is still running, refresh the window list, and retry with a current pid");
  };
  if (request.pid < 0 || request.pid > INT_MAX) return no_application();
  auto application = platform.workspace().application_for_pid(request.pid);
  if (!application.ok()) {
    return emptyWindowMutationResponse(application.error().message, application.error().recovery_hint);
  }
  if (!*application || !kiv::platform::process_is_running(request.pid)) return no_application();

  auto target = resolveWindowMutationTarget(platform, request);
  if (!target.ok()) return emptyWindowMutationResponse(target.error().message, target.error().recovery_hint);
  if (!*target) {
    return emptyWindowMutationResponse(
        "could not resolve target AX window for pid " + std::to_string(request.pid) + ", window_number " +
            std::to_string(request.window_number) + ", title " + request.title,
        "verify Accessibility permission, refresh the window list, and retry with pid plus window_number or title");
  }
  const WindowId window = (*target)->window.id;
  const WindowState before = stateOf((*target)->window);
  auto& server = platform.window_server();

  std::optional<MutationFailure> failure;
  switch (request.kind) {
    case Kind::MoveTo:
    case Kind::SetFrame:
      if (auto moved = server.set_window_position(window, {double(request.x), double(request.y)}); !moved.ok()) {
        failure = refused("AXUIElementSetAttributeValue(kAXPositionAttribute)", moved.error(),
                          "verify the target window accepts AXPosition mutations and retry");
        break;
      }
      if (request.kind == Kind::MoveTo) break;
      [[fallthrough]];
    case Kind::Resize:
      if (auto sized = server.set_window_size(window, {double(request.width), double(request.height)}); !sized.ok()) {
        failure = refused("AXUIElementSetAttributeValue(kAXSizeAttribute)", sized.error(),
                          "verify the target window accepts AXSize mutations and retry");
      }
      break;
    case Kind::Minimize:
    case Kind::Restore: {
      const bool minimize = request.kind == Kind::Minimize;
      if (auto changed = server.set_minimized(window, minimize); !changed.ok()) {
        failure = refused(minimize ? "AXUIElementSetAttributeValue(kAXMinimizedAttribute=true)"
                                   : "AXUIElementSetAttributeValue(kAXMinimizedAttribute=false)",
                          changed.error(), "verify the target window accepts AXMinimized mutations and retry");
      }
      break;
    }
    case Kind::Zoom:
      if (server.zoom_support(window) == kiv::platform::ZoomSupport::unsupported) {
        return emptyWindowMutationResponse(
            "target AX window does not expose kAXZoomButtonAttribute",
            "choose a window that exposes a zoom button or use move/resize/set_frame instead", before.frame,
            before.frame, before.minimized, before.minimized);
      }
      if (auto zoomed = server.zoom(window); !zoomed.ok()) {
        failure = refused("AXUIElementPerformAction(kAXPressAction) on kAXZoomButtonAttribute", zoomed.error(),
                          "verify the target window zoom button accepts AXPress and retry");
      }
      break;
    default:
      return emptyWindowMutationResponse(
          "unsupported window mutation kind " + std::to_string(static_cast<std::int32_t>(request.kind)),
          "use a NativeWindowMutationKind value from 0 to 5");
  }

  if (failure) {
    const WindowState after = readState(platform, window);
    return emptyWindowMutationResponse(std::move(failure->message), std::move(failure->recovery_hint), before.frame,
                                       after.frame, before.minimized, after.minimized);
  }
  const WindowState after = settledState(platform, window, request, before, clock);
  NativeWindowMutationResponse response = mutationFrames(before.frame, after.frame, before.minimized, after.minimized);
  response.performed_action = performedAction(request.kind);
  response.path = (*target)->path;
  return response;
}

NativeWindowMutationResponse mutate_window(NativeWindowMutationRequest request) {
  auto platform = current_platform();
  if (!platform) return emptyWindowMutationResponse(std::string(kNoPlatformMessage), std::string(kNoPlatformRecovery));
  return mutateWindowOn(*platform, request, systemWaitClock());
}

}  // namespace kiv::driver_macos::native
