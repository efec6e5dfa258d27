#pragma once
// Starting a clipboard holder process (see clipboard_holder.hpp).

#include <chrono>
#include <optional>
#include <string>

#include "kiv/base/unique_fd.hpp"
#include "kiv/platform/pasteboard.hpp"

namespace kiv::platform::linux_x11 {

// A started holder's line to its starter: after "ok", one line each time
// another client was given the data.
class HolderAnswers {
 public:
  HolderAnswers() = default;
  HolderAnswers(kiv::base::UniqueFd fd, bool requested) : fd_(std::move(fd)), requested_(requested) {}
  // Waits until the holder reports a request for the data, at most until
  // `deadline`; true once it has.
  bool wait_requested(std::chrono::steady_clock::time_point deadline);

 private:
  kiv::base::UniqueFd fd_;
  bool requested_ = false;
};

// Starts `executable` as a holder for `item` on `display_name` and returns
// once the holder owns the clipboard (or failed, or `timeout` passed). With
// `restore_if_ended`, the holder puts that item back (an empty one: gives
// the clipboard up) as soon as this process ends while it still owns it.
Result<HolderAnswers> start_clipboard_holder(const std::string& executable, const std::string& display_name,
                                             const PasteboardItem& item,
                                             std::optional<PasteboardItem> restore_if_ended,
                                             std::chrono::milliseconds timeout);

}  // namespace kiv::platform::linux_x11
