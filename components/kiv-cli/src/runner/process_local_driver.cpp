#include "process_local_driver.hpp"

#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <utility>

#include "kiv/base/call_scope.hpp"
#include "kiv/base/memory_texts.hpp"
#include "kiv/driver_macos/accessibility_api.hpp"
#include "kiv/driver_macos/activation.hpp"
#include "kiv/driver_macos/display_api.hpp"
#include "kiv/driver_macos/input_api.hpp"
#include "kiv/driver_macos/native/platform_access.hpp"
#include "kiv/driver_macos/overlay_api.hpp"
#include "kiv/driver_macos/permission_api.hpp"
#include "kiv/driver_macos/vision_api.hpp"
#include "kiv/driver_macos/window_api.hpp"

namespace kiv::cli::runner {

namespace {

namespace dc = kiv::driver_common;
namespace oc = kiv::driver_overlay_common;
namespace media = kiv::media_macos;
namespace driver_macos = kiv::driver_macos;
using kiv::base::err;
using kiv::network::DriverResult;
using kiv::network::DriverStatus;
using kiv::network::KeyboardResult;
using kiv::network::MediaResult;

// What a failure that was thrown becomes on each kind of result.
dc::DriverError thrown(const std::string& text, const dc::DriverError*) { return dc::DriverError::backend(text); }
dc::KeyboardInputError thrown(const std::string& text, const dc::KeyboardInputError*) {
  return dc::KeyboardInputError{{}, dc::DriverError::backend(text)};
}
media::MediaError thrown(const std::string& text, const media::MediaError*) { return media::MediaError::native(text); }

// Nothing thrown crosses into the network module.
template <typename Call>
auto guarded(Call&& call) -> decltype(call()) {
  using Error = std::decay_t<decltype(call().error())>;
  try {
    return call();
  } catch (const std::bad_alloc&) {
    return err(thrown(std::string(kiv::base::kAllocationFailedText), static_cast<const Error*>(nullptr)));
  } catch (const std::exception& caught) {
    return err(thrown(caught.what(), static_cast<const Error*>(nullptr)));
  } catch (...) {
    return err(thrown("the driver call failed with an unknown exception", static_cast<const Error*>(nullptr)));
  }
}

constexpr const char* kNoPlatform = "no desktop platform is available in this process";

using kiv::network::CallCancelled;

// A keyboard call of the Runner's caller: named to other typists, stopped
// once the caller has gone; who holds the keyboard while it waits is said
// on the standard error it shares with its daemon.
kiv::base::CallInfo keyboard_call(const char* method, const CallCancelled& cancelled) {
  return {std::string("kiv Runner child (InputService/") + method + ")",
          std::make_shared<kiv::base::CallCancel>(cancelled), [](const std::string& text) {
            const std::string line = "kiv runner: " + text + "\n";
            std::fwrite(line.data(), 1, line.size(), stderr);
            std::fflush(stderr);
          }};
}

// The facades are stateless: each call makes its own, on the process's
// platform (made at the first call that needs the desktop, kept to the end).
class ProcessLocalDriver final : public kiv::network::LocalDriver {
 public:
  DriverResult<dc::ObservedDisplays> list_displays() override {
    return guarded([] { return driver_macos::DisplayApi{}.list(); });
  }
  DriverResult<dc::DisplayCapture> capture_display(dc::CaptureOptions options) override {
    return guarded([&] { return driver_macos::DisplayApi{}.capture(std::move(options)); });
  }
  DriverResult<dc::RegionCapture> capture_region(dc::CaptureOptions options) override {
    return guarded([&] { return driver_macos::DisplayApi{}.capture_region(std::move(options)); });
  }

  DriverResult<std::vector<dc::Window>> list_windows() override {
    return guarded([] { return driver_macos::WindowApi{}.list(); });
  }
  DriverResult<dc::Window> resolve_window(const dc::WindowSelector& selector) override {
    return guarded([&] { return driver_macos::WindowApi{}.resolve(selector); });
  }
  DriverResult<dc::Capture> capture_window(const dc::Window& window) override {
    return guarded([&] { return driver_macos::WindowApi{}.capture(window); });
  }
  DriverResult<dc::InputActionResult> click_window(const dc::Window& window, const dc::ClickOptions& options, double x,
                                                   double y) override {
    return guarded([&] {
      driver_macos::WindowApi windows;
      dc::WindowInput& input = windows;
      return input.click(window, options, x, y);
    });
  }

  DriverResult<dc::TextRecognition> recognize_text(const dc::Capture& capture, const dc::Rect& region,
                                                   dc::TextRecognitionOptions options) override {
    return guarded([&] {
      return driver_macos::VisionApi{}.recognize_text_in_capture_with_options(capture, region, std::move(options));
    });
  }
  DriverResult<dc::OcrMatches> find_text(const dc::Capture& capture, std::string_view query, const dc::Rect& region,
                                         dc::TextRecognitionOptions options) override {
    return guarded([&] {
      return driver_macos::VisionApi{}.find_text_in_capture_with_options(capture, query, region, std::move(options));
    });
  }

  KeyboardResult input_keyboard(const dc::InputTarget& target, std::vector<dc::KeyboardInput> inputs, bool dry_run,
                                const CallCancelled& cancelled) override {
    return guarded([&] {
      const kiv::base::CallScope scope(keyboard_call("InputKeyboard", cancelled));
      return driver_macos::InputApi{}.input_keyboard(target, std::move(inputs), dry_run);
    });
  }
  DriverResult<dc::InputActionResult> type_text(const std::string& text, const dc::TypeTextOptions& options,
                                                const CallCancelled& cancelled) override {
    return guarded([&] {
      const kiv::base::CallScope scope(keyboard_call("TypeText", cancelled));
      return driver_macos::InputApi{}.type_text(text, options);
    });
  }
  DriverResult<dc::InputActionResult> paste_text(const std::string& text, const dc::PasteTextOptions& options,
                                                 const CallCancelled& cancelled) override {
    return guarded([&] {
      const kiv::base::CallScope scope(keyboard_call("PasteText", cancelled));
      return driver_macos::InputApi{}.paste_text(text, options);
    });
  }
  DriverResult<dc::InputActionResult> press_key(const dc::KeyPressOptions& options,
                                                const CallCancelled& cancelled) override {
    return guarded([&] {
      const kiv::base::CallScope scope(keyboard_call("PressKey", cancelled));
      return driver_macos::InputApi{}.press_key(options);
    });
  }
  DriverResult<dc::InputActionResult> click_at(const dc::Click& click, double x, double y) override {
    return guarded([&] { return driver_macos::InputApi{}.click_at(click, x, y); });
  }
  DriverResult<dc::InputActionResult> move_to(double x, double y) override {
    return guarded([&] { return driver_macos::InputApi{}.move_to(x, y); });
  }
  DriverResult<dc::Point> current_position() override {
    return guarded([] { return driver_macos::InputApi{}.current_position(); });
  }

  DriverResult<dc::PermissionProbe> probe_permissions() override {
    return guarded([] { return driver_macos::PermissionApi{}.probe(); });
  }
  DriverResult<dc::AxFocusResult> focus_text(const dc::FocusTextOptions& options) override {
    return guarded([&] { return driver_macos::AccessibilityApi{}.focus_text(options); });
  }
  DriverResult<dc::ApplicationActivationResult> activate_bundle_id(std::string_view bundle_id,
                                                                   kiv::base::Duration settle) override {
    return guarded([&] { return driver_macos::driver::MacosDriverSession{}.activate_bundle_id(bundle_id, settle); });
  }

  DriverStatus show_overlay(const oc::Overlay& overlay, const oc::ShowOptions& options) override {
    return guarded([&] { return driver_macos::OverlayApi{}.show(overlay, options); });
  }
  DriverStatus remove_overlay() override {
    return guarded([] { return driver_macos::OverlayApi{}.remove(); });
  }

  MediaResult<media::NowPlayingState> now_playing() override {
    return guarded([]() -> MediaResult<media::NowPlayingState> {
      auto platform = driver_macos::native::current_platform();
      if (!platform) return err(media::MediaError::native(kNoPlatform));
      return media::now_playing(platform->media());
    });
  }
  MediaResult<media::MediaControlOutcome> control_media(media::MediaCommand command) override {
    return guarded([command]() -> MediaResult<media::MediaControlOutcome> {
      auto platform = driver_macos::native::current_platform();
      if (!platform) return err(media::MediaError::native(kNoPlatform));
      return media::control(platform->media(), command);
    });
  }
};

}  // namespace

std::unique_ptr<kiv::network::LocalDriver> make_process_local_driver() { return std::make_unique<ProcessLocalDriver>(); }

}  // namespace kiv::cli::runner
