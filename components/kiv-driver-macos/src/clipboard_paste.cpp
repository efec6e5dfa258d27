// Pasting through the clipboard, under the clipboard lock, with the
// clipboard put back afterwards.

#include <array>
#include <string>

#include "kiv/driver_macos/clipboard_lock.hpp"
#include "kiv/driver_macos/input_api.hpp"
#include "kiv/driver_macos/native_call.hpp"
#include "kiv/platform/key_codes.hpp"

namespace kiv::driver_macos::session {

using kiv::driver_common::DriverError;
using kiv::driver_common::InputActionResult;
using kiv::driver_common::TextSubmit;

namespace {

namespace key = kiv::platform::key;

// Paste and select-all speak this desktop's convention: Control, not Command.
constexpr std::array<std::int32_t, 2> kSelectAll{key::control, key::a};
constexpr std::array<std::int32_t, 2> kPaste{key::control, key::v};
constexpr std::array<std::int32_t, 1> kDelete{key::delete_key};
constexpr std::array<std::int32_t, 1> kReturn{key::return_key};

kiv::base::Status<DriverError> paste_steps(const std::string& text, const kiv::driver_common::PasteTextOptions& options,
                                           const std::optional<native::input::KeyDestination>& destination,
                                           native::input::InputCalls& calls) {
  if (options.submit == TextSubmit::Search || options.submit == TextSubmit::Done || options.submit == TextSubmit::Go) {
    return kiv::base::err(invalid_input("text submit " + std::string(kiv::driver_common::debug_name(options.submit)) +
                                        " is not supported by the macOS desktop driver yet"));
  }
  auto sent = [](kiv::base::Status<std::string> status) -> kiv::base::Status<DriverError> {
    if (!status) return kiv::base::err(backend(std::move(status).error()));
    return kiv::base::Ok{};
  };
  if (auto set = sent(native::clipboard::set_clipboard_text(calls, text)); !set) return set;
  if (options.replace_existing) {
    if (auto all = sent(native::input::press_keys(calls, destination, kSelectAll)); !all) return all;
    calls.sleep(kTypingStepWait);
    if (auto deleted = sent(native::input::press_keys(calls, destination, kDelete)); !deleted) return deleted;
    calls.sleep(kTypingStepWait);
  }
  if (auto pasted = sent(native::input::press_keys(calls, destination, kPaste)); !pasted) return pasted;
  // X pastes are pulled by the recipient: the clipboard is put back only
  // once it has asked for the text, or when it has had long enough.
  calls.sleep(kPasteSettle);
  calls.wait_clipboard_request(kPasteRequestWait);
  if (options.submit == TextSubmit::Return) {
    calls.sleep(kTypingStepWait);
    if (auto submitted = sent(native::input::press_keys(calls, destination, kReturn)); !submitted) return submitted;
  }
  if (!options.settle.is_zero()) calls.sleep(options.settle);
  return kiv::base::Ok{};
}

}  // namespace

kiv::base::Result<InputActionResult, DriverError> paste_text_impl(const std::string& text,
                                                                  const kiv::driver_common::PasteTextOptions& options,
                                                                  const std::optional<InputRecipient>& destination,
                                                                  const InputBackends& backends) {
  InputBackends filled = with_defaults(backends);
  native::input::InputCalls& calls = *filled.calls;
  // The keyboard before the clipboard, as in a list whose paste follows
  // typing: no paste holds the one while it waits for the other.
  native::input::HeldKeyboard turn(calls);
  if (turn.refusal()) return kiv::base::err(backend(*turn.refusal()));
  auto path = clipboard_lock_path();
  if (!path) return kiv::base::err(std::move(path).error());
  auto lock = ClipboardLock::acquire(*path, calls);
  if (!lock) return kiv::base::err(std::move(lock).error());

  auto snapshot = native::clipboard::capture_clipboard_snapshot(calls);
  if (!snapshot) return kiv::base::err(backend(std::move(snapshot).error()));
  std::optional<native::input::KeyDestination> keys_to;
  if (destination) keys_to = native::input::KeyDestination{destination->pid, destination->window_number};
  auto pasted = paste_steps(text, options, keys_to, calls);
  auto restored = native::clipboard::restore_clipboard_snapshot(calls, *snapshot);

  if (!pasted && !restored) {
    return kiv::base::err(backend(pasted.error().to_string() +
                                  "; additionally failed to restore clipboard: " + restored.error()));
  }
  if (!pasted) return kiv::base::err(std::move(pasted).error());
  if (!restored) return kiv::base::err(backend("pasted text but failed to restore clipboard: " + restored.error()));
  InputActionResult result = InputActionResult::single_success(kiv::driver_common::InputDeliveryPath::ClipboardPaste);
  result.focus_disturbance = kiv::driver_common::DisturbanceLevel::Unknown;
  result.clipboard_disturbance = kiv::driver_common::DisturbanceLevel::Temporary;
  return result;
}

}  // namespace kiv::driver_macos::session
