#pragma once
// The Runner child's section of the network module's table: the module
// serves the driver services on the inherited descriptor 3, and every driver
// call comes back to the program through `LocalDriver`, which the program
// implements over its one desktop platform.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kiv/base/duration.hpp"
#include "kiv/base/result.hpp"
#include "kiv/driver_common/accessibility.hpp"
#include "kiv/driver_common/application.hpp"
#include "kiv/driver_common/capture.hpp"
#include "kiv/driver_common/delivery.hpp"
#include "kiv/driver_common/display.hpp"
#include "kiv/driver_common/error.hpp"
#include "kiv/driver_common/geometry.hpp"
#include "kiv/driver_common/input.hpp"
#include "kiv/driver_common/permission.hpp"
#include "kiv/driver_common/selector.hpp"
#include "kiv/driver_common/vision/ocr.hpp"
#include "kiv/driver_common/window.hpp"
#include "kiv/driver_overlay_common/overlay.hpp"
#include "kiv/media_macos/media.hpp"
#include "kiv/network/module.hpp"

namespace kiv::network {

template <typename T>
using DriverResult = kiv::base::Result<T, kiv::driver_common::DriverError>;
using DriverStatus = kiv::base::Status<kiv::driver_common::DriverError>;
using KeyboardResult = kiv::base::Result<std::optional<std::vector<kiv::driver_common::InputActionResult>>,
                                         kiv::driver_common::KeyboardInputError>;
template <typename T>
using MediaResult = kiv::base::Result<T, kiv::media_macos::MediaError>;

// Whether the caller of a driver call has gone (reset its stream): asked
// from the thread of the call, at any time.
using CallCancelled = std::function<bool()>;

// One blocking operation per driver call. Implementations throw nothing:
// whatever they catch comes back as a failure (Backend, or a native media
// error) with its text. The module calls the pointer operations
// (current_position, move_to) from its one blocking thread, the keyboard
// operations from a keyboard thread of their own (one call at a time, each
// giving up its wait for the keyboard once `cancelled` answers true), and
// everything else from the thread that serves.
class LocalDriver {
 public:
  virtual ~LocalDriver() = default;

  virtual DriverResult<kiv::driver_common::ObservedDisplays> list_displays() = 0;
  virtual DriverResult<kiv::driver_common::DisplayCapture> capture_display(kiv::driver_common::CaptureOptions options) = 0;
  virtual DriverResult<kiv::driver_common::RegionCapture> capture_region(kiv::driver_common::CaptureOptions options) = 0;

  virtual DriverResult<std::vector<kiv::driver_common::Window>> list_windows() = 0;
  virtual DriverResult<kiv::driver_common::Window> resolve_window(const kiv::driver_common::WindowSelector& selector) = 0;
  virtual DriverResult<kiv::driver_common::Capture> capture_window(const kiv::driver_common::Window& window) = 0;
  // (x, y) relative to the window's frame.
  virtual DriverResult<kiv::driver_common::InputActionResult> click_window(
      const kiv::driver_common::Window& window, const kiv::driver_common::ClickOptions& options, double x, double y) = 0;

  // `region` is a fraction of the image (0, 0, 1, 1 for the whole of it).
  virtual DriverResult<kiv::driver_common::TextRecognition> recognize_text(
      const kiv::driver_common::Capture& capture, const kiv::driver_common::Rect& region,
      kiv::driver_common::TextRecognitionOptions options) = 0;
  virtual DriverResult<kiv::driver_common::OcrMatches> find_text(const kiv::driver_common::Capture& capture,
                                                                 std::string_view query,
                                                                 const kiv::driver_common::Rect& region,
                                                                 kiv::driver_common::TextRecognitionOptions options) = 0;

  virtual KeyboardResult input_keyboard(const kiv::driver_common::InputTarget& target,
                                        std::vector<kiv::driver_common::KeyboardInput> inputs, bool dry_run,
                                        const CallCancelled& cancelled) = 0;
  virtual DriverResult<kiv::driver_common::InputActionResult> type_text(
      const std::string& text, const kiv::driver_common::TypeTextOptions& options,
      const CallCancelled& cancelled) = 0;
  virtual DriverResult<kiv::driver_common::InputActionResult> paste_text(
      const std::string& text, const kiv::driver_common::PasteTextOptions& options,
      const CallCancelled& cancelled) = 0;
  virtual DriverResult<kiv::driver_common::InputActionResult> press_key(
      const kiv::driver_common::KeyPressOptions& options, const CallCancelled& cancelled) = 0;
  virtual DriverResult<kiv::driver_common::InputActionResult> click_at(const kiv::driver_common::Click& click, double x,
                                                                       double y) = 0;
  virtual DriverResult<kiv::driver_common::InputActionResult> move_to(double x, double y) = 0;
  virtual DriverResult<kiv::driver_common::Point> current_position() = 0;

  virtual DriverResult<kiv::driver_common::PermissionProbe> probe_permissions() = 0;
  virtual DriverResult<kiv::driver_common::AxFocusResult> focus_text(
      const kiv::driver_common::FocusTextOptions& options) = 0;
  virtual DriverResult<kiv::driver_common::ApplicationActivationResult> activate_bundle_id(
      std::string_view bundle_id, kiv::base::Duration settle) = 0;

  // On the calling thread, which paces the frames.
  virtual DriverStatus show_overlay(const kiv::driver_overlay_common::Overlay& overlay,
                                    const kiv::driver_overlay_common::ShowOptions& options) = 0;
  virtual DriverStatus remove_overlay() = 0;

  virtual MediaResult<kiv::media_macos::NowPlayingState> now_playing() = 0;
  virtual MediaResult<kiv::media_macos::MediaControlOutcome> control_media(kiv::media_macos::MediaCommand command) = 0;
};

// How a Runner child ended.
struct RunnerOutcome {
  enum class Kind {
    served,             // the connection ended
    failed,             // `text` says why; nothing was served
    runtime_not_built,  // the event loop could not be made: `text` is the system's
  };
  Kind kind = Kind::served;
  std::string text;
};

struct RunnerEntries {
  // Serves the driver services on descriptor 3 on the calling thread until
  // the connection ends.
  RunnerOutcome (*serve_local_driver)(LocalDriver& driver);
};

}  // namespace kiv::network
