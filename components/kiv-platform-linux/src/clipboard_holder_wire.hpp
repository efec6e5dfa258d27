#pragma once
// What the process that sets the clipboard sends its holder: the display
// name, one item and, for contents lent for a moment, the item to put back
// should the starter end first, as length-prefixed fields.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kiv/platform/pasteboard.hpp"

namespace kiv::platform::linux_x11 {

struct HolderRequest {
  std::string display_name;
  PasteboardItem item;
  std::optional<PasteboardItem> restore_if_ended;  // empty item: give the clipboard up
  friend bool operator==(const HolderRequest&, const HolderRequest&) = default;
};

std::vector<std::uint8_t> encode_holder_request(const HolderRequest& request);
// None when the bytes are cut short or malformed.
std::optional<HolderRequest> decode_holder_request(const std::vector<std::uint8_t>& bytes);

}  // namespace kiv::platform::linux_x11
