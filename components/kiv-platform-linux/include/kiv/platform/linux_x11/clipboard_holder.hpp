#pragma once
// The clipboard holder: a process that keeps clipboard contents available
// after the process that set them has exited. An executable that offers it
// starts the holder when its first argument is the marker below; the
// contents arrive through a pipe on standard input, never through arguments,
// the environment or files. The holder exits when another client takes the
// clipboard or the X server goes away.

#include <optional>
#include <string>
#include <vector>

namespace kiv::platform::linux_x11 {

inline constexpr const char* kClipboardHolderMarker = "__kiv-internal-clipboard-holder";
// After the marker: descriptor 3 is a pipe on which the holder writes one
// line each time another client was given the data.
inline constexpr const char* kClipboardHolderNotices = "--request-notices";
// After the marker: instead of clipboard contents, the holder keeps the
// record of modifier keys that a typist let go for others, and presses
// them again should the typist end first (see holder_process.hpp).
inline constexpr const char* kReleasedKeysGuard = "--released-keys";

// Runs the holder when `arguments` (argument 0 first) start the holder and
// returns the exit status for the caller to exit with; otherwise none.
// Call it first thing in main, before any thread starts.
std::optional<int> run_clipboard_holder_if_requested(const std::vector<std::string>& arguments);

}  // namespace kiv::platform::linux_x11
