#pragma once
// The clipboard, as typed items.

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "kiv/platform/error.hpp"

namespace kiv::platform {

// One clipboard item: its data under each type name the holder offers.
struct PasteboardItem {
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> representations;
  friend bool operator==(const PasteboardItem&, const PasteboardItem&) = default;
};

struct PasteboardContents {
  std::vector<PasteboardItem> items;  // empty: nothing on the clipboard
  friend bool operator==(const PasteboardContents&, const PasteboardContents&) = default;
};

// The type name of plain UTF-8 text.
inline constexpr const char* kPlainTextType = "UTF8_STRING";

class Pasteboard {
 public:
  virtual ~Pasteboard() = default;

  virtual Result<PasteboardContents> read() = 0;
  // Replaces the whole clipboard; empty contents clear it. The contents stay
  // available until another owner takes the clipboard.
  virtual Status write(const PasteboardContents& contents) = 0;
  // Like `write`, for a paste after a `read`: should this process end before it writes the clipboard
  // again, what that read found comes back. Without a read since the last write, a `write`.
  virtual Status lend(const PasteboardContents& contents) { return write(contents); }
  // Waits until another client has asked for the data of what `write` last
  // put on the clipboard (a data type, not only the list of types), at most
  // `limit`. True once that has happened, also before the call; false when
  // the limit passed, nothing was written, or the contents are gone.
  virtual bool wait_until_requested(std::chrono::milliseconds limit) = 0;
};

}  // namespace kiv::platform
