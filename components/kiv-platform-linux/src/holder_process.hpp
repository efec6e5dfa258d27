#pragma once
// Starting a clipboard holder process, or a guard of released keys (see
// clipboard_holder.hpp).

#include <chrono>
#include <optional>
#include <string>
#include <vector>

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

// Starts `executable` as a guard of modifier keys let go on `display_name`
// and returns its line once it is connected (or failed, or `timeout`
// passed). Each line written to it is "released {keycode} ..." or
// "restored"; once the line closes (this process ended) with keys still
// released, the guard presses them again.
Result<kiv::base::UniqueFd> start_released_keys_guard(const std::string& executable, const std::string& display_name,
                                                      std::chrono::milliseconds timeout);

// Writes everything to a holder's line; one that went away gives false
// here instead of a SIGPIPE that would end this process.
bool write_to_holder(int fd, const std::vector<std::uint8_t>& bytes);

}  // namespace kiv::platform::linux_x11
