// Clipboard snapshots.

#include "native/not_available.hpp"

namespace kiv::driver_macos::native {

NativeClipboardSnapshotResponse capture_clipboard() {
  // PLACEHOLDER until written on the platform layer.
  NativeClipboardSnapshotResponse response;
  response.error_message = notAvailableMessage("capture_clipboard");
  response.recovery_hint = notAvailableRecovery("capture_clipboard");
  return response;
}

NativeActionResponse restore_clipboard(std::string) {
  // PLACEHOLDER until written on the platform layer.
  return notAvailableAction("restore_clipboard");
}

NativeActionResponse set_clipboard_text(std::string) {
  // PLACEHOLDER until written on the platform layer.
  return notAvailableAction("set_clipboard_text");
}

}  // namespace kiv::driver_macos::native
