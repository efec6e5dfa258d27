// What the process that sets the clipboard sends its holder, and when an
// executable's arguments start the holder.

#include <gtest/gtest.h>

#include "clipboard_holder_wire.hpp"
#include "kiv/platform/linux_x11/clipboard_holder.hpp"

namespace kiv::platform::linux_x11 {
namespace {

TEST(ClipboardHolderWire, RoundTripsEveryRepresentation) {
  std::vector<HolderRequest> requests{
      {":7", PasteboardItem{{{"UTF8_STRING", {'h', 'i'}}, {"image/png", {0, 255, 0}}, {"text/plain", {}}}},
       std::nullopt},
      {"", PasteboardItem{}, std::nullopt},
      {":7", PasteboardItem{{{"UTF8_STRING", {'s'}}}}, PasteboardItem{{{"UTF8_STRING", {'o', 'l', 'd'}}}}},
      {":7", PasteboardItem{{{"UTF8_STRING", {'s'}}}}, PasteboardItem{}},
  };
  for (const auto& request : requests) {
    EXPECT_EQ(decode_holder_request(encode_holder_request(request)), request);
  }
}

TEST(ClipboardHolderWire, RefusesDamagedBytes) {
  auto bytes = encode_holder_request({":7", PasteboardItem{{{"UTF8_STRING", {'h', 'i'}}}}, std::nullopt});
  std::vector<std::vector<std::uint8_t>> damaged(5, bytes);
  damaged[0].resize(bytes.size() - 1);  // cut short
  damaged[1].push_back(0);              // trailing bytes
  damaged[2][0] = 'X';                  // not the magic
  damaged[3][8 + 7] = 0x7f;             // the display name's length claims more than there is
  damaged[4].clear();
  for (const auto& bad : damaged) {
    EXPECT_FALSE(decode_holder_request(bad).has_value());
  }
}

TEST(ClipboardHolder, OnlyTheMarkerAloneStartsIt) {
  EXPECT_EQ(run_clipboard_holder_if_requested({"kiv"}), std::nullopt);
  EXPECT_EQ(run_clipboard_holder_if_requested({"kiv", "doctor"}), std::nullopt);
  EXPECT_EQ(run_clipboard_holder_if_requested({"kiv", "doctor", kClipboardHolderMarker}), std::nullopt);
  EXPECT_EQ(run_clipboard_holder_if_requested({"kiv", kClipboardHolderMarker, "extra"}), 2);
}

}  // namespace
}  // namespace kiv::platform::linux_x11
