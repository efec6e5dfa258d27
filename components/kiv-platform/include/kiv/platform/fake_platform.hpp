#pragma once
// A scripted desktop for tests of the code above the platform: tests set the
// state, inject failures, and read back what was posted. Not thread-safe.

#include <chrono>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "kiv/platform/fake_text_recognition.hpp"
#include "kiv/platform/fake_approval.hpp"
#include "kiv/platform/fake_click_watch.hpp"
#include "kiv/platform/fake_accessibility.hpp"
#include "kiv/platform/fake_media.hpp"
#include "kiv/platform/platform.hpp"

namespace kiv::platform {

enum class FakeCall {
  list_windows, find_window, windows_of, focused_window, list_displays,
  set_window_position, set_window_size, set_minimized, zoom, raise_window,
  running_applications, application_for_pid, frontmost_application,
  activate_window, activate_application,
  pointer_location, post, post_to_window,
  capture_region, capture_window,
  pasteboard_read, pasteboard_write, pasteboard_wait,
  probe_permissions,
};

struct PostedInput {
  std::optional<WindowTarget> target;  // none: posted to the whole desktop
  std::vector<InputEvent> events;
  friend bool operator==(const PostedInput&, const PostedInput&) = default;
};

struct FakeDesktop {
  std::vector<WindowInfo> windows;  // front to back, off-screen ones included
  std::vector<DisplayInfo> displays;
  std::optional<WindowId> focused;
  Point pointer;
  std::map<ProcessId, std::string> executable_paths;
  std::set<WindowId> zoomable;                    // windows whose zoom is supported
  std::map<WindowId, RgbaImage> window_images;    // what capture_window answers
  RgbaImage screen;                               // the desktop, one pixel per point from (0, 0)
  PasteboardContents pasteboard;
  // How long after a write another client asks for the written data; none:
  // nobody asks.
  std::optional<std::chrono::milliseconds> paste_request_after;
  int paste_requests_seen = 0;  // waits that saw the request
  PermissionReport permissions{{PermissionState::granted, {}}, {PermissionState::granted, {}},
                               {PermissionState::granted, {}}, {PermissionState::granted, {}}};
  std::set<KeyCode> unmapped_keys;         // keys the fake keyboard cannot press
  std::set<std::string> untypable_text;    // characters the fake keyboard cannot type
};

class FakePlatform final : public Platform,
                           public WindowServer,
                           public Workspace,
                           public InputEvents,
                           public ScreenCapture,
                           public Pasteboard,
                           public Permissions {
 public:
  FakeDesktop& desktop() { return desktop_; }
  const std::vector<PostedInput>& posted() const { return posted_; }
  const std::vector<FakeCall>& calls() const { return calls_; }
  std::size_t call_count(FakeCall call) const;

  // Adds a window at the front (the top of the stack).
  WindowInfo& add_window(WindowInfo window);

  // Every later `call` fails with `error` until cleared; `fail_once` fails only the next one.
  void fail(FakeCall call, Error error);
  void fail_once(FakeCall call, Error error);
  void clear_failures();

  WindowServer& window_server() override { return *this; }
  Workspace& workspace() override { return *this; }
  InputEvents& input() override { return *this; }
  ScreenCapture& capture() override { return *this; }
  Pasteboard& pasteboard() override { return *this; }
  Permissions& permissions() override { return *this; }
  Accessibility& accessibility() override { return accessibility_; }
  FakeAccessibility& fake_accessibility() { return accessibility_; }
  Approval& approval() override { return approval_; }
  ClickWatch& click_watch() override { return click_watch_; }
  FakeApproval& fake_approval() { return approval_; }
  FakeClickWatch& fake_click_watch() { return click_watch_; }
  TextRecognition& text_recognition() override { return text_recognition_; }
  FakeTextRecognition& fake_text_recognition() { return text_recognition_; }
  MediaPlayers& media() override { return media_; }
  FakeMediaPlayers& fake_media() { return media_; }

  Result<std::vector<WindowInfo>> list_windows() override;
  Result<std::optional<WindowInfo>> find_window(WindowId window) override;
  Result<std::vector<WindowInfo>> windows_of(ProcessId pid) override;
  Result<std::optional<WindowId>> focused_window() override;
  Result<std::vector<DisplayInfo>> list_displays() override;
  Status set_window_position(WindowId window, Point top_left) override;
  Status set_window_size(WindowId window, Size size) override;
  Status set_minimized(WindowId window, bool minimized) override;
  ZoomSupport zoom_support(WindowId window) override;
  Status zoom(WindowId window) override;
  Status raise_window(WindowId window) override;

  Result<std::vector<RunningApplication>> running_applications() override;
  Result<std::optional<RunningApplication>> application_for_pid(ProcessId pid) override;
  Result<std::optional<RunningApplication>> frontmost_application() override;
  Status activate_window(WindowId window) override;
  Status activate_application(ProcessId pid) override;

  Result<Point> pointer_location() override;
  Status post(std::span<const InputEvent> events) override;
  Status post_to_window(WindowTarget target, std::span<const InputEvent> events) override;

  Result<RgbaImage> capture_region(Rect region) override;
  Result<RgbaImage> capture_window(WindowId window) override;

  Result<PasteboardContents> read() override;
  Status write(const PasteboardContents& contents) override;
  bool wait_until_requested(std::chrono::milliseconds limit) override;

  PermissionReport probe(std::chrono::milliseconds timeout) override;

 private:
  std::optional<Error> enter(FakeCall call);
  WindowInfo* window_ptr(WindowId window);
  Status check_events(std::span<const InputEvent> events) const;
  RunningApplication application_from(const WindowInfo& window) const;

  FakeDesktop desktop_;
  std::vector<PostedInput> posted_;
  std::vector<FakeCall> calls_;
  std::map<FakeCall, Error> failures_;
  std::map<FakeCall, Error> one_shot_failures_;
  std::optional<std::chrono::steady_clock::time_point> last_write_;
  FakeAccessibility accessibility_;
  FakeApproval approval_;
  FakeClickWatch click_watch_;
  FakeTextRecognition text_recognition_;
  FakeMediaPlayers media_;
};

}  // namespace kiv::platform
