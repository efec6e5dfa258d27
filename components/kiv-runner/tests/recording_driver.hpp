#pragma once
// A LocalDriver for the tests: records each call by name and answers what
// the test set, a plausible success otherwise.

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kiv/http/rpc.hpp"
#include "kiv/network/runner_entries.hpp"

namespace kiv::runner::testing {

namespace dc = kiv::driver_common;
namespace oc = kiv::driver_overlay_common;
namespace media = kiv::media_macos;
using kiv::network::DriverResult;
using kiv::network::DriverStatus;
using kiv::network::KeyboardResult;
using kiv::network::MediaResult;

// The refusal of a call, with its code and exact text.
template <typename Result>
void expect_refused(const Result& result, const std::string& message,
                    kiv::http::rpc::Code code = kiv::http::rpc::Code::invalid_argument) {
  ASSERT_FALSE(result) << message;
  EXPECT_EQ(result.error().code, code) << message;
  EXPECT_EQ(result.error().message, message);
}

inline dc::Window window(std::string id, std::uint32_t pid, double width = 200, double height = 100) {
  dc::Window out;
  out.reference.id = std::move(id);
  out.title = "Title";
  out.app_name = "App";
  out.process_id = pid;
  out.frame = dc::Rect{{10, 20}, {width, height}};
  out.is_main = true;
  out.is_visible = true;
  return out;
}

inline dc::InputActionResult foreground_success() {
  return dc::InputActionResult::single_success(dc::InputDeliveryPath::ForegroundSystemEvents);
}

inline dc::Capture capture(std::uint32_t width = 2, std::uint32_t height = 2) {
  dc::Capture out;
  out.image.width = width;
  out.image.height = height;
  out.image.pixels.assign(static_cast<std::size_t>(width) * height * 4, 0x7f);
  out.bounds = dc::Rect{{0, 0}, {double(width), double(height)}};
  out.backend = "fake";
  return out;
}

class RecordingDriver : public kiv::network::LocalDriver {
 public:
  std::vector<std::string> calls() const {
    std::lock_guard hold(mutex_);
    return calls_;
  }

  std::vector<dc::Window> windows{window("101", 4242)};
  std::function<DriverResult<dc::InputActionResult>(double, double)> on_move_to;
  std::function<KeyboardResult(const dc::InputTarget&, std::vector<dc::KeyboardInput>, bool)> on_input_keyboard;
  kiv::network::CallCancelled keyboard_cancelled;  // what the last input_keyboard was given
  std::function<MediaResult<media::NowPlayingState>()> on_now_playing;
  std::function<MediaResult<media::MediaControlOutcome>(media::MediaCommand)> on_control_media;
  dc::Point position{5, 6};
  // What the last calls were given.
  dc::CaptureOptions last_capture_options;
  dc::TextRecognitionOptions last_recognition_options;
  dc::Rect last_region;
  std::string last_query;
  dc::ClickOptions last_click_options;
  dc::TypeTextOptions last_type_options;
  dc::FocusTextOptions last_focus;
  std::string last_bundle_id;
  kiv::base::Duration last_settle;
  oc::Overlay last_overlay;
  oc::ShowOptions last_show_options;
  media::MediaCommand last_command = media::MediaCommand::Play;
  std::vector<dc::Point> moves;

  DriverResult<dc::ObservedDisplays> list_displays() override {
    note("list_displays");
    dc::Display display;
    display.id = "42";
    display.frame = dc::Rect{{0, 0}, {1280, 800}};
    display.is_primary = true;
    return dc::ObservedDisplays{{display}};
  }
  DriverResult<dc::DisplayCapture> capture_display(dc::CaptureOptions options) override {
    note("capture_display");
    last_capture_options = options;
    return dc::DisplayCapture{list_displays()->displays[0], capture()};
  }
  DriverResult<dc::RegionCapture> capture_region(dc::CaptureOptions options) override {
    note("capture_region");
    last_capture_options = options;
    return dc::RegionCapture{dc::Display{}, capture()};
  }
  DriverResult<std::vector<dc::Window>> list_windows() override {
    note("list_windows");
    return windows;
  }
  DriverResult<dc::Window> resolve_window(const dc::WindowSelector&) override {
    note("resolve_window");
    return windows.front();
  }
  DriverResult<dc::Capture> capture_window(const dc::Window&) override {
    note("capture_window");
    return capture();
  }
  DriverResult<dc::InputActionResult> click_window(const dc::Window&, const dc::ClickOptions& options, double,
                                                   double) override {
    note("click_window");
    last_click_options = options;
    return dc::InputActionResult::single_success(dc::InputDeliveryPath::WindowTargetedMouse);
  }
  DriverResult<dc::TextRecognition> recognize_text(const dc::Capture&, const dc::Rect& region,
                                                   dc::TextRecognitionOptions options) override {
    note("recognize_text");
    last_region = region;
    last_recognition_options = std::move(options);
    return dc::TextRecognition{"LOGIN", {{"LOGIN", dc::Rect{{1, 2}, {3, 4}}, std::nullopt}}};
  }
  DriverResult<dc::OcrMatches> find_text(const dc::Capture&, std::string_view query, const dc::Rect& region,
                                         dc::TextRecognitionOptions options) override {
    note("find_text");
    last_query = std::string(query);
    last_region = region;
    last_recognition_options = std::move(options);
    return dc::OcrMatches{{{"LOGIN", 0.9, dc::Rect{{1, 2}, {3, 4}}}}};
  }
  KeyboardResult input_keyboard(const dc::InputTarget& target, std::vector<dc::KeyboardInput> inputs, bool dry_run,
                                const kiv::network::CallCancelled& cancelled) override {
    note("input_keyboard");
    keyboard_cancelled = cancelled;
    if (on_input_keyboard) return on_input_keyboard(target, std::move(inputs), dry_run);
    if (dry_run) return std::optional<std::vector<dc::InputActionResult>>{};
    return std::optional<std::vector<dc::InputActionResult>>(
        std::vector<dc::InputActionResult>(inputs.size(), foreground_success()));
  }
  DriverResult<dc::InputActionResult> type_text(const std::string&, const dc::TypeTextOptions& options,
                                                const kiv::network::CallCancelled&) override {
    note("type_text");
    last_type_options = options;
    return foreground_success();
  }
  DriverResult<dc::InputActionResult> paste_text(const std::string&, const dc::PasteTextOptions&,
                                                 const kiv::network::CallCancelled&) override {
    note("paste_text");
    return foreground_success();
  }
  DriverResult<dc::InputActionResult> press_key(const dc::KeyPressOptions&, const kiv::network::CallCancelled&) override {
    note("press_key");
    return foreground_success();
  }
  DriverResult<dc::InputActionResult> click_at(const dc::Click& click, double, double) override {
    note("click_at");
    last_click_options.click = click;
    return foreground_success();
  }
  DriverResult<dc::InputActionResult> move_to(double x, double y) override {
    note("move_to");
    {
      std::lock_guard hold(mutex_);
      moves.push_back({x, y});
    }
    if (on_move_to) return on_move_to(x, y);
    return foreground_success();
  }
  DriverResult<dc::Point> current_position() override {
    note("current_position");
    return position;
  }
  DriverResult<dc::PermissionProbe> probe_permissions() override {
    note("probe_permissions");
    return dc::PermissionProbe{dc::PermissionStatus::Granted, dc::PermissionStatus::Missing,
                               dc::PermissionStatus::Unknown, dc::PermissionStatus::Granted};
  }
  DriverResult<dc::AxFocusResult> focus_text(const dc::FocusTextOptions& options) override {
    note("focus_text");
    last_focus = options;
    dc::AxFocusResult result;
    result.app = options.app;
    result.input_action_result = dc::InputActionResult::single_success(dc::InputDeliveryPath::AxFocus);
    return result;
  }
  DriverResult<dc::ApplicationActivationResult> activate_bundle_id(std::string_view bundle_id,
                                                                   kiv::base::Duration settle) override {
    note("activate_bundle_id");
    last_bundle_id = std::string(bundle_id);
    last_settle = settle;
    return dc::ApplicationActivationResult{
        last_bundle_id, {dc::ApplicationActivationVerification::VerifiedForeground{last_bundle_id}}};
  }
  DriverStatus show_overlay(const oc::Overlay& overlay, const oc::ShowOptions& options) override {
    note("show_overlay");
    last_overlay = overlay;
    last_show_options = options;
    return kiv::base::Ok{};
  }
  DriverStatus remove_overlay() override {
    note("remove_overlay");
    return kiv::base::Ok{};
  }
  MediaResult<media::NowPlayingState> now_playing() override {
    note("now_playing");
    if (on_now_playing) return on_now_playing();
    return media::NowPlayingState{};
  }
  MediaResult<media::MediaControlOutcome> control_media(media::MediaCommand command) override {
    note("control_media");
    last_command = command;
    if (on_control_media) return on_control_media(command);
    return media::MediaControlOutcome::make(command, {}, {});
  }

 private:
  void note(std::string name) {
    std::lock_guard hold(mutex_);
    calls_.push_back(std::move(name));
  }
  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
};

}  // namespace kiv::runner::testing
