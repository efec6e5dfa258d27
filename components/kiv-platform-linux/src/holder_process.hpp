#pragma once
// Starting a clipboard holder process (see clipboard_holder.hpp).

#include <chrono>
#include <string>

#include "kiv/platform/pasteboard.hpp"

namespace kiv::platform::linux_x11 {

// Starts `executable` as a holder for `item` on `display_name` and returns
// once the holder owns the clipboard (or failed, or `timeout` passed).
Status start_clipboard_holder(const std::string& executable, const std::string& display_name,
                              const PasteboardItem& item, std::chrono::milliseconds timeout);

}  // namespace kiv::platform::linux_x11
