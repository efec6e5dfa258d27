// Clipboard snapshots on the CLIPBOARD selection.

#include "kiv/driver_macos/native/platform_access.hpp"
#include "native/clipboard_payload.hpp"
#include "native/helpers.hpp"

namespace kiv::driver_macos::native {

namespace {

namespace platform = kiv::platform;

constexpr const char* kNoPlatform = "no desktop platform is available in this process";
constexpr const char* kStaleSnapshot = "discard the stale clipboard snapshot";

}  // namespace

NativeClipboardSnapshotResponse capture_clipboard() {
  NativeClipboardSnapshotResponse response;
  auto desktop = current_platform();
  if (!desktop) {
    response.error_message = std::string("failed to read clipboard: ") + kNoPlatform;
    response.recovery_hint = "retry clipboard capture";
    return response;
  }
  auto contents = desktop->pasteboard().read();
  if (!contents.ok()) {
    response.error_message = "failed to read clipboard: " + contents.error().message;
    response.recovery_hint =
        contents.error().recovery_hint.empty() ? "retry clipboard capture" : contents.error().recovery_hint;
    return response;
  }
  response.payload = encodeClipboardPayload(*contents);
  return response;
}

NativeActionResponse restore_clipboard(std::string snapshot_payload) {
  auto contents = decodeClipboardPayload(snapshot_payload);
  if (!contents.ok()) return nativeActionError(contents.error(), kStaleSnapshot);
  auto desktop = current_platform();
  if (!desktop || !desktop->pasteboard().write(*contents).ok()) {
    return nativeActionError("failed to restore clipboard items", "retry clipboard restore");
  }
  return nativeActionOk();
}

NativeActionResponse set_clipboard_text(std::string text) {
  platform::PasteboardItem item;
  item.representations.emplace_back(platform::kPlainTextType, std::vector<std::uint8_t>(text.begin(), text.end()));
  auto desktop = current_platform();
  // The text is there for a paste: the clipboard is put back afterwards,
  // and by the desktop should this process end first.
  if (!desktop || !desktop->pasteboard().lend(platform::PasteboardContents{{std::move(item)}}).ok()) {
    return nativeActionError("failed to set clipboard text", "retry clipboard write");
  }
  return nativeActionOk();
}

}  // namespace kiv::driver_macos::native
