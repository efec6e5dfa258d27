#pragma once
// The route's Runner as the network module's plain interface: each method
// makes its capability call and answers plain values or the plain error.

#include <exception>
#include <memory>

#include "kiv/cli_network/runner/call_error.hpp"
#include "kiv/client/runner/runner_client.hpp"
#include "kiv/connector.hpp"
#include "kiv/network/selection_entries.hpp"

namespace kiv::cli_network::runner {

namespace dc = kiv::driver_common;
using kiv::network::RunnerCall;
using kiv::network::RunnerCallError;

class PlacedRunner : public kiv::network::RoutedRunner {
 public:
  explicit PlacedRunner(std::shared_ptr<kiv::client::RunnerHandle> handle) : handle_(std::move(handle)) {}

  // Displays, screen and windows (placed_runner_screen.cpp).
  RunnerCall<dc::ObservedDisplays> list_displays() override;
  RunnerCall<dc::DisplayCapture> capture_display() override;
  RunnerCall<dc::RegionCapture> capture_region(const dc::Rect& region) override;
  RunnerCall<kiv::network::RoutedDisplayText> find_display_text(const std::string& query) override;
  RunnerCall<kiv::network::RoutedScreenClick> click_screen_point(const dc::ScreenPoint& point,
                                                                 const dc::Click& click) override;
  RunnerCall<std::vector<dc::Window>> list_windows() override;
  RunnerCall<dc::Window> resolve_window(const dc::WindowSelector& selector) override;
  kiv::base::Status<RunnerCallError> bind_window(const dc::Window& window) override;
  RunnerCall<kiv::network::RoutedWindowCapture> capture_window(const dc::Window& window) override;
  RunnerCall<kiv::network::RoutedWindowText> find_window_text(const dc::Window& window,
                                                              const std::string& query) override;
  RunnerCall<kiv::network::RoutedWindowClick> click_window(const dc::Window& window, const dc::WindowPoint& point,
                                                           const dc::ClickOptions& options) override;

  // Input, overlay and the macOS services (placed_runner_input.cpp).
  RunnerCall<std::vector<dc::InputActionResult>> input_keyboard(const dc::InputTarget& target,
                                                                const std::vector<dc::KeyboardInput>& inputs,
                                                                bool dry_run,
                                                                const std::function<bool()>& cancelled) override;
  RunnerCall<std::optional<kiv::network::RoutedMouseMotion>> move_mouse(const dc::MouseMotionPlan& plan) override;
  kiv::base::Status<RunnerCallError> show_overlay(const kiv::driver_overlay_common::Overlay& overlay,
                                                  const kiv::driver_overlay_common::ShowOptions& options) override;
  RunnerCall<dc::AxFocusResult> focus_text(const dc::FocusTextOptions& options) override;
  RunnerCall<dc::ApplicationActivationResult> activate_bundle_id(const std::string& bundle_id,
                                                                 kiv::base::Duration settle) override;
  RunnerCall<dc::PermissionProbe> probe_permissions() override;
  RunnerCall<kiv::media_macos::NowPlayingState> now_playing() override;
  RunnerCall<kiv::media_macos::MediaControlOutcome> play_media() override;
  RunnerCall<kiv::media_macos::MediaControlOutcome> pause_media() override;
  RunnerCall<kiv::media_macos::MediaControlOutcome> toggle_play_pause() override;
  RunnerCall<kiv::media_macos::MediaControlOutcome> next_track() override;
  RunnerCall<kiv::media_macos::MediaControlOutcome> previous_track() override;

 private:
  // The capability client, or the invalid-request error of a handle that
  // has none.
  kiv::base::Result<const kiv::client::runner::RunnerClient*, RunnerCallError> client() const;

  struct Unchanged {
    template <typename U>
    U operator()(U value) const {
      return value;
    }
  };

  // Runs `body` on the capability client and `convert` on its answer; a
  // capability error becomes the plain one and nothing thrown leaves the
  // module.
  template <typename T, typename Body, typename Convert = Unchanged>
  RunnerCall<T> call(Body body, Convert convert = {}) const {
    auto runner = client();
    if (!runner) return kiv::base::err(std::move(runner).error());
    try {
      auto answered = body(*runner.value());
      if (!answered) return kiv::base::err(to_plain(answered.error()));
      return T(convert(std::move(answered).value()));
    } catch (const std::exception& error) {
      return kiv::base::err(RunnerCallError{RunnerCallError::Kind::Status, error.what(), 2, {}});
    }
  }

  std::shared_ptr<kiv::client::RunnerHandle> handle_;
};

}  // namespace kiv::cli_network::runner
