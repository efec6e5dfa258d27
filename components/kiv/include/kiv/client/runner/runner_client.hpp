#pragma once
// The Runner capability client: driver operations sent to the daemon on a
// Run's route, which forwards them to the Runner that serves it.
//
// Operations block the calling thread; copies of a client share the one
// connection and may run operations at once.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "kiv/api_client/protocol/grpc/client/client.hpp"
#include "kiv/client/runner/capability_error.hpp"
#include "kiv/client/runner/conversions.hpp"

namespace kiv::client::runner {

namespace api = kiv::api_client::protocol::grpc::client;

class DisplaysClient;
class WindowsClient;
class WindowClient;
class InputClient;
class OverlayClient;
class MacosClient;

class RunnerClient {
 public:
  // InvalidRequest "Runner route must include runner_class" for a blank class.
  static CapabilityResult<RunnerClient> make(api::Client client, api::RunnerRoute route);

  CapabilityResult<api::RoutedTransport> transport() const;
  CapabilityResult<api::RoutedTransport> extension_transport() const;

  DisplaysClient displays() const;
  WindowsClient windows() const;
  InputClient input() const;
  OverlayClient overlay() const;
  MacosClient macos() const;

  const api::Client& client() const { return client_; }
  const api::RunnerRoute& route() const { return route_; }

 private:
  RunnerClient(api::Client client, api::RunnerRoute route) : client_(std::move(client)), route_(std::move(route)) {}
  api::Client client_;
  api::RunnerRoute route_;
};

struct DisplaySelector {
  struct Id {
    std::string id;
  };
  struct Name {
    std::string name;
  };
  std::variant<Id, Name> kind;
};

struct NormalizedRegion {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};

struct FindTextOptions {
  std::optional<NormalizedRegion> region;
  std::vector<std::string> custom_words;
  std::vector<std::string> recognition_languages;
};

struct DisplayTextRecognition {
  dc::Display display;
  dc::OcrMatches matches;
  dc::Capture capture;
};

struct WindowTextRecognition {
  dc::Window window;
  dc::OcrMatches matches;
  dc::Capture capture;
};

struct WindowCapture {
  dc::Window window;
  dc::Capture capture;
};

struct WindowClick {
  dc::Window window;
  dc::WindowPoint point;
  dc::InputActionResult action;
};

struct ScreenClick {
  dc::ScreenPoint point;
  dc::InputActionResult action;
};

struct ScreenRegion {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};

class DisplaysClient {
 public:
  explicit DisplaysClient(RunnerClient client) : client_(std::move(client)) {}
  CapabilityResult<dc::ObservedDisplays> list() const;
  CapabilityResult<DisplayTextRecognition> find_text(const std::optional<DisplaySelector>& selector,
                                                     const std::string& query) const;
  CapabilityResult<DisplayTextRecognition> find_text_with(const std::optional<DisplaySelector>& selector,
                                                          const std::string& query,
                                                          const FindTextOptions& options) const;
  CapabilityResult<dc::DisplayCapture> capture(const std::optional<DisplaySelector>& selector) const;
  CapabilityResult<dc::RegionCapture> capture_region(const ScreenRegion& region,
                                                     const std::optional<DisplaySelector>& selector) const;

 private:
  RunnerClient client_;
};

class WindowClient {
 public:
  const dc::Window& window() const { return window_; }
  const std::string& window_id() const { return window_id_; }

  CapabilityResult<WindowTextRecognition> find_text(const std::string& query) const;
  CapabilityResult<WindowTextRecognition> find_text_with(const std::string& query,
                                                         const FindTextOptions& options) const;
  CapabilityResult<WindowClick> click(dc::WindowPoint point, dc::ClickOptions options) const;
  CapabilityResult<WindowCapture> capture() const;

 private:
  friend class WindowsClient;
  WindowClient(RunnerClient client, dc::Window window, std::string window_id)
      : client_(std::move(client)), window_(std::move(window)), window_id_(std::move(window_id)) {}
  RunnerClient client_;
  dc::Window window_;
  std::string window_id_;
};

class WindowsClient {
 public:
  explicit WindowsClient(RunnerClient client) : client_(std::move(client)) {}
  CapabilityResult<std::vector<dc::Window>> list() const;
  CapabilityResult<WindowClient> resolve(const dc::WindowSelector& selector) const;
  CapabilityResult<WindowClient> bind(dc::Window window) const;

 private:
  RunnerClient client_;
};

// An open MoveMouse stream. next() blocks for the next event, an error or
// the end (nothing); dropping the stream cancels the call.
class MouseMotionStream {
 public:
  struct State;
  explicit MouseMotionStream(std::unique_ptr<State> state);
  MouseMotionStream(MouseMotionStream&&) noexcept;
  MouseMotionStream& operator=(MouseMotionStream&&) noexcept;
  ~MouseMotionStream();

  CapabilityResult<std::optional<MouseMotionEvent>> next();

 private:
  std::unique_ptr<State> state_;
};

class InputClient {
 public:
  explicit InputClient(RunnerClient client) : client_(std::move(client)) {}
  CapabilityResult<ScreenClick> click_screen_point(dc::ScreenPoint point, dc::Click click) const;
  // Cancelled (CANCELLED) once `cancelled` answers true; asked every few milliseconds.
  CapabilityResult<std::vector<dc::InputActionResult>> input_keyboard(
      const dc::InputTarget& target, std::vector<dc::KeyboardInput> inputs, bool dry_run,
      const std::function<bool()>& cancelled = {}) const;
  CapabilityResult<MouseMotionStream> move_mouse(const dc::MouseMotionPlan& plan) const;

 private:
  RunnerClient client_;
};

class OverlayClient {
 public:
  explicit OverlayClient(RunnerClient client) : client_(std::move(client)) {}
  CapabilityResult<kiv::base::Ok> show(const oc::Overlay& overlay, const oc::ShowOptions& options) const;

 private:
  RunnerClient client_;
};

struct FocusSelector {
  struct Query {
    std::string text;
  };
  struct Path {
    std::string text;
  };
  std::variant<Query, Path> kind;
};

class AccessibilityClient {
 public:
  explicit AccessibilityClient(RunnerClient client) : client_(std::move(client)) {}
  CapabilityResult<dc::AxFocusResult> focus_text(const std::string& application, const FocusSelector& selector,
                                                 const std::optional<std::string>& expected_role) const;

 private:
  RunnerClient client_;
};

class ApplicationClient {
 public:
  explicit ApplicationClient(RunnerClient client) : client_(std::move(client)) {}
  CapabilityResult<dc::ApplicationActivationResult> activate_bundle_id(const std::string& bundle_id,
                                                                       kiv::base::Duration settle) const;

 private:
  RunnerClient client_;
};

class MediaControlClient {
 public:
  explicit MediaControlClient(RunnerClient client) : client_(std::move(client)) {}
  CapabilityResult<media::NowPlayingState> now_playing() const;
  CapabilityResult<media::MediaControlOutcome> play() const;
  CapabilityResult<media::MediaControlOutcome> pause() const;
  CapabilityResult<media::MediaControlOutcome> toggle_play_pause() const;
  CapabilityResult<media::MediaControlOutcome> next_track() const;
  CapabilityResult<media::MediaControlOutcome> previous_track() const;

 private:
  RunnerClient client_;
};

class PermissionClient {
 public:
  explicit PermissionClient(RunnerClient client) : client_(std::move(client)) {}
  CapabilityResult<dc::PermissionProbe> probe() const;

 private:
  RunnerClient client_;
};

class MacosClient {
 public:
  explicit MacosClient(RunnerClient client) : client_(std::move(client)) {}
  AccessibilityClient accessibility() const { return AccessibilityClient(client_); }
  ApplicationClient applications() const { return ApplicationClient(client_); }
  MediaControlClient media() const { return MediaControlClient(client_); }
  PermissionClient permissions() const { return PermissionClient(client_); }

 private:
  RunnerClient client_;
};

}  // namespace kiv::client::runner
